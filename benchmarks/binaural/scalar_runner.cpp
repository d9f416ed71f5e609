// Built with sonm renamed to the scalar build's namespace.
#define RUNNER_FACTORY MakeScalarRunner
#include "benchmarks/binaural/runner.inc"
