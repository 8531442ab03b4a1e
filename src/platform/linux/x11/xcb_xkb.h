#pragma once
// The XKB protocol header of XCB, which names a field "explicit", a C++ keyword; the field is
// renamed while the header is read. Include this instead of <xcb/xkb.h>.

#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_field
#include <xcb/xkb.h>
#undef explicit
#ifdef __clang__
#pragma clang diagnostic pop
#endif
