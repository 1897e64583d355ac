#pragma once

#include <string>

// The network a start listens to, as the single-instance rule tells windows
// apart: one window per network. setting is the TOLVSIPX value as the IPX
// library reads it (null or empty: every interface). The same network gives
// the same text however it is written (a capture by a relative path, through
// a link, a hub's host name in any letter case, the default hub port left
// out); a stream that only this start can read (standard input, a pipe, a
// device) gives a text of its own, so that it always opens its own window.
std::string InstanceNetworkKey(const char* setting);
