// The three run modes. Each takes its request, records the base directory,
// walks the tree once with its callback and finishes with its output; each
// returns the exit status.
#pragma once

#include "cli/command_line.h"

namespace podwright {

int run_build(const BuildRequest& request);
int run_lint(const LintRequest& request);
int run_manifest(const ManifestRequest& request);

}  // namespace podwright
