// Assertions check the program's own invariants. A failed one reports the
// expression with its source file and line on stderr and execution goes on:
// no behaviour relies on them, and ordinary input that can break a condition
// is handled and reported by result code elsewhere.
#ifndef WIQ_ASSERT_H
#define WIQ_ASSERT_H

void WiqAssertFailed(const char* expression, const char* file, int line);

// Number of assertions failed so far in this process (for tests).
unsigned long WiqAssertFailureCount();

#define WIQ_ASSERT(expr) ((expr) ? (void)0 : WiqAssertFailed(#expr, __FILE__, __LINE__))

#endif
