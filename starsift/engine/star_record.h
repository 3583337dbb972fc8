#pragma once

namespace starsift {

// The star measured in one image.
struct StarRecord {
    int ix = 0;
    int iy = 0;
    int ival = 0;
    float x = 0.0f;
    float y = 0.0f;
    float value = 0.0f;
    float noise = 1.0f;
    float snr = 0.0f;
    bool saturated = false;
    int signalPixels = 0;
    bool found = false;

    // Fills the three floats and their rounded integers. `found` gets an inverted verdict (true
    // when value <= 0); every stage that relies on it overwrites it with its own.
    void Set(float newX, float newY, float newValue);

    // A record that has never measured anything: it takes part in no stack or position mean.
    void SetEmpty();
};

}  // namespace starsift
