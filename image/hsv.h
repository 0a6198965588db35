#pragma once

// Hue in degrees, saturation and value in 0..1; r, g, b in 0..255, each
// truncated toward zero.
void hsvToRgb(double h, double s, double v, int& r, int& g, int& b);
