// Fails one chosen allocation of the calling thread, so tests can reach the
// out-of-memory paths of code that must turn them into result codes. The
// program's operator new and delete are replaced (FailingAlloc.cpp), which
// is why these tests have an executable of their own.
#ifndef BRINDLE_TESTS_ALLOC_FAILING_ALLOC_H
#define BRINDLE_TESTS_ALLOC_FAILING_ALLOC_H

namespace alloc {

// The n-th operator new on this thread from now on (0 is the next one)
// throws std::bad_alloc; later ones succeed again.
void FailAllocation(long n);

// Disarms; true when the chosen allocation was reached and failed.
bool Disarm();

}  // namespace alloc

#endif  // BRINDLE_TESTS_ALLOC_FAILING_ALLOC_H
