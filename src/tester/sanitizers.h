// Whether this build runs under AddressSanitizer, which reserves terabytes of
// address space and keeps freed memory resident for a while: resident memory
// then says nothing about the tester's own use, and an address-space limit
// stops the program before it starts. MERVANIK_UNDER_ASAN is defined then.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define MERVANIK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MERVANIK_UNDER_ASAN 1
#endif
#endif
