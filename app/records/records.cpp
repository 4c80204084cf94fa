// SPDX-License-Identifier: GPL-2.0-or-later
// Placeholder so the target has a source until its modules land.
