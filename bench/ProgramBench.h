#pragma once

#include <string>

// Copies a capture and adds one SAP response naming kEndMarker at its end, so
// that the whole-program run can tell when the capture is exhausted. False
// when the capture cannot be read or is not Ethernet.
inline constexpr char kEndMarker[] = "~ZORVIK-BENCH-END~";
bool WriteMarkedCapture(const std::string& source, const std::string& marked);

// The real main window (offscreen), Start on TOLVSIPX=file:marked, every
// datagram followed by the pump and idle processing, until the marker arrives;
// in rounds, each with a floor read of capture just before. Prints
// program.floor_datagrams_per_s, program.datagrams_per_s and
// program.floor_ratio (medians of the rounds), program.rows and
// memory.peak_resident_bytes.
void MeasureProgramAgainstFloor(const std::string& capture, const std::string& marked);

// One pass of the idle processing (toolbar and status bar updates) that the
// run performs after every datagram, on the shown main window. Prints
// idle.update_ns.
void MeasureIdleUpdate();

// Posts Stop at several points of a storm and times it until the run returns.
void MeasureStopLatency(const std::string& marked);
