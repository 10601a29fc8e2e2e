// The floating-point environment of the controller's thread, which the host
// created and may have set up for its own needs.
#ifndef VQ_FLOATING_POINT_ENVIRONMENT_H
#define VQ_FLOATING_POINT_ENVIRONMENT_H

// Puts the thread's floating-point environment to its defaults: round to
// nearest, every exception masked and its flag clear, subnormals kept. The
// controller's arithmetic is written for that environment.
void set_default_floating_point_environment();

#endif
