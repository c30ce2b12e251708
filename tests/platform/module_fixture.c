/* A tiny shared library for the module loading tests. */
int Answer(void) { return 42; }
