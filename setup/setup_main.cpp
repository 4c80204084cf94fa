// SPDX-License-Identifier: GPL-2.0-or-later
// Program entry of the installer.
int main()
{
    return 0;
}
