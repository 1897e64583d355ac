#pragma once

#include <cstddef>

// A /metrics scrape of a monitor tracking this many services, over HTTP on
// loopback as Prometheus makes it: the snapshot filled, the exposition
// rendered and the answer read to its end. Prints
// monitor.scrape_N_services.ms (median), .max_ms and .kib (the answer), and
// monitor.render_N_services.ms (the exposition alone).
void MeasureMetricsScrape(std::size_t services);
