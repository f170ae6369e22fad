// Looks at this test process itself: its open descriptors and children.
#pragma once

#include <cstddef>

namespace tarsel::test {

// How many descriptors this process has open now.
size_t openDescriptorCount();

// Whether some child of this process has exited and not been reaped yet
// (a zombie). Does not reap it.
bool hasZombieChild();

// Waits up to `seconds` until this process has no children left, none
// running and none unreaped; gives whether that happened. Reaps nothing.
bool allChildrenReapedWithin(double seconds);

}  // namespace tarsel::test
