// How many runs the page asks for, one after the other; the benchmark
// scripts write their own copy of this file.
window.BENCH = {runs: 200};
