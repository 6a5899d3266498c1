#pragma once
// The label value of the few kinds of failure a monitoring rule can act on:
// this PC has no way out, the service does not answer, the secure
// connection was refused, the service answered with an error status, it
// answered something the agent cannot use, a setting was refused, or the
// store database failed. The kind itself is a fact the failure carries from
// where it happened; the table of kinds is data/failure.cpp's.
#include "data/failure.h"
