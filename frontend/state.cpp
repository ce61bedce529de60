/*
 * Defines the one record that the front end's code shares.
 */
#include "frontend/state.h"

FrontEndState FrontEnd;
