#pragma once
// The placeholder bar of a row whose bytes are still loading, and the bright band that sweeps
// across it: each tick moves the phase by a twentieth, so a sweep takes two thirds of a second at
// thirty ticks a second, and all bars of a view share the phase so they shimmer in step.
#include <algorithm>

namespace quarn::ShimmerBand {

inline constexpr double kTicksPerSecond = 30;
inline constexpr double kPhaseStep = 0.05;
inline constexpr double kBarAlpha = 0.18;
inline constexpr double kBandAlpha = 0.34;
inline constexpr double kCornerRadius = 2;

// The phase one tick later, in [0, 1).
inline double advanced(double phase) {
  phase += kPhaseStep;
  return phase >= 1 ? phase - 1 : phase;
}

inline double bandWidth(double barWidth) { return std::max(0.25 * barWidth, 20.0); }
// Where the band starts: just left of the bar at phase 0, just past its right end at phase 1.
inline double bandX(double barX, double barWidth, double phase) {
  double band = bandWidth(barWidth);
  return barX - band + (barWidth + band) * phase;
}

}  // namespace quarn::ShimmerBand
