// A position fix, as the receiver delivers it and the ride zones classify it.
#ifndef VQ_POSITION_H
#define VQ_POSITION_H

// Degrees, IEEE 754 binary64; a fix is taken as it arrives, not-a-number included.
struct position {
    double latitude;
    double longitude;
};

#endif
