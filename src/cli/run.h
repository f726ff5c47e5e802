// One run of podwright: the command form decides the mode, the mode walks
// the tree once and finishes with its output. Only this module turns
// results into exit statuses.
#pragma once

namespace podwright {

// Returns the process exit status, 0 or 1.
int run(int argc, char** argv);

}  // namespace podwright
