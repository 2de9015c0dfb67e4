// The readable report of an output document, for a person at a terminal.
#pragma once

#include <string>

#include "output/output.h"

std::string render_report(const DiffOutput& output, bool color);
