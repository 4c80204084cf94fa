// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/uTavo_const.h"
