// The range of a live parameter's slider: noises (above 0) from 0.01 to 2,
// payoffs and strengths from -2 to 2, each widened to hold the value in
// force; in hundredths, so that a slider gives the decimals a user types.

export function sliderRange(parameter, value) {
  const [low, high] = parameter.positive ? [0.01, 2] : [-2, 2];
  const wide = Math.ceil(Math.abs(value) * 2);
  return {
    min: parameter.positive ? low : Math.min(low, -wide),
    max: Math.max(high, wide),
    step: 0.01,
  };
}

// A slider's position as the value it sets: hundredths, no binary tail
// (0.29000000000000004 reads 0.29).
export function sliderValue(text) {
  return Number(Number(text).toFixed(2));
}
