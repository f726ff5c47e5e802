// The three run modes. Each takes its request, owns its run's values (the
// source tree, its table, what the walk read), walks the tree once with its
// visitor and finishes with its output; each returns the exit status.
#pragma once

#include "cli/command_line.h"

namespace podwright {

int run_build(const BuildRequest& request);
int run_lint(const LintRequest& request);
int run_manifest(const ManifestRequest& request);

}  // namespace podwright
