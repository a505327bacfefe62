#pragma once

// Whether this build runs under the address sanitizer (and with it the leak
// checker): GCC says so with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QUORELLY_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORELLY_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef QUORELLY_ADDRESS_SANITIZER
#define QUORELLY_ADDRESS_SANITIZER 0
#endif
