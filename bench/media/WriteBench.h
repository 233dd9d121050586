#pragma once
// The writing benchmarks' share of media_bench's main (see WriteBench.cpp).

#include <string>

#include "bench/common/RunReporter.h"

namespace bench_media {

// Makes the export input and the .cube file in `folder`.
bool makeWriteInputs(const std::string& folder);
void printWriteSummary(bench::RunReporter& reporter);
// Records `seconds` from the synthetic camera and microphone into `file`.
int recordDemo(const std::string& file, double seconds);

}  // namespace bench_media
