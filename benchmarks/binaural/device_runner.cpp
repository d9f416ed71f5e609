#define RUNNER_FACTORY MakeDeviceRunner
#include "benchmarks/binaural/runner.inc"
