// How long the page stays idle after "ready" before it reports idle; the
// benchmark scripts write their own copy of this file.
window.BENCH = {holdMs: 0};
