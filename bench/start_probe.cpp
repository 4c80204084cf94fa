// SPDX-License-Identifier: GPL-2.0-or-later
// Starts a program and reports when its first top-level window is mapped (ms from exec), and its
// resident memory a while later: what a person at the screen waits for, loader and fonts included.
//
//   start_probe [--settle-ms N] PROGRAM [ARGS...]
//
// Prints "mapped_ms=<ms> rss_kb=<kB>" and stops the program (SIGTERM, by its PID). Needs an X
// display ($DISPLAY); the window is known by its _NET_WM_PID.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr), &free);
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

long windowPid(xcb_connection_t *c, xcb_window_t w, xcb_atom_t pidAtom)
{
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr), &free);
    if (!r || xcb_get_property_value_length(r.get()) < 4)
        return -1;
    return long(*static_cast<uint32_t *>(xcb_get_property_value(r.get())));
}

// The window itself, or (under a window manager, which maps its frame) a child of it, is ours.
bool isOurs(xcb_connection_t *c, xcb_window_t w, xcb_atom_t pidAtom, pid_t pid)
{
    if (windowPid(c, w, pidAtom) == pid)
        return true;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr), &free);
    if (!tree)
        return false;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        if (windowPid(c, children[i], pidAtom) == pid)
            return true;
    return false;
}

long residentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    int settleMs = 3000;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--settle-ms") == 0) {
        settleMs = std::atoi(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: start_probe [--settle-ms N] PROGRAM [ARGS...]\n");
        return 2;
    }
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "start_probe: no X display ($DISPLAY)\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    xcb_flush(c);

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[first], argv + first);
        _exit(127);
    }
    long mappedMs = -1;
    while (mappedMs < 0) {
        std::unique_ptr<xcb_generic_event_t, decltype(&free)> e(xcb_wait_for_event(c), &free);
        if (!e)
            break;
        if ((e->response_type & 0x7f) != XCB_MAP_NOTIFY)
            continue;
        const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(e.get());
        if (!map->override_redirect && isOurs(c, map->window, pidAtom, pid))
            mappedMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    const long rss = residentKb(pid);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    xcb_disconnect(c);
    if (mappedMs < 0) {
        std::fprintf(stderr, "start_probe: %s mapped no window\n", argv[first]);
        return 1;
    }
    std::printf("mapped_ms=%ld rss_kb=%ld\n", mappedMs, rss);
    return 0;
}
