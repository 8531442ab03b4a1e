#pragma once
// The XKB protocol header of XCB, which names a field "explicit", a C++ keyword; the field is
// renamed while the header is read. Include this instead of <xcb/xkb.h>.

#define explicit explicit_field
#include <xcb/xkb.h>
#undef explicit
