// SPDX-License-Identifier: MIT
// The range of a live parameter's slider: the catalogue's range worth
// exploring (parameter.explore, [low, high]), widened to the whole number
// beyond a value in force outside it, as typed or replayed; in hundredths,
// so that a slider gives the decimals a user types.

export function sliderRange(parameter, value) {
  const [low, high] = parameter.explore;
  // A noise's slider stays above 0: below its low end it reaches the value itself.
  const below = parameter.positive ? value : Math.floor(value);
  return {
    min: value < low ? below : low,
    max: value > high ? Math.ceil(value) : high,
    step: 0.01,
  };
}

// A slider's position as the value it sets: hundredths, no binary tail
// (0.29000000000000004 reads 0.29).
export function sliderValue(text) {
  return Number(Number(text).toFixed(2));
}
