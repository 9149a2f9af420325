// How deep the structured texts the library reads may nest: property lists
// (binary and XML), keyed archives and JSON. Real files stay within a few
// dozen levels; the parsers behind them recurse once per level, so a text
// nested far deeper would exhaust a worker thread's stack. Such a text is
// refused before it reaches a parser.
#ifndef BRINDLE_COMMON_NESTING_LIMIT_H
#define BRINDLE_COMMON_NESTING_LIMIT_H

// Levels of values, the outermost counting 1: an array holding a string is
// two levels deep.
constexpr int kMaxNestingDepth = 512;

#endif  // BRINDLE_COMMON_NESTING_LIMIT_H
