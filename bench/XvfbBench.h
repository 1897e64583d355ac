#pragma once

#include <string>

// Runs this benchmark's whole-program figure again in a child process on a
// real X server (xvfb-run, the xcb platform), where every repaint is real, and
// prints it as xvfb.program.datagrams_per_s and xvfb.program.floor_ratio.
// Says so and prints nothing more when xvfb-run is missing.
void MeasureProgramUnderXvfb(const std::string& self, const std::string& capture);
