/*
 * Entry point: the panel's whole start-up and lifetime happen inside run.
 */
#include "panel/panel.h"

int main() { return varno::panel::run(); }
