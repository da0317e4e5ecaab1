#include "runframe/standard_descriptors.hpp"

namespace portico {

// Nothing to fill on Windows: a file that the program creates gets a handle
// of its own and never becomes a standard handle, whatever is missing. A
// standard handle that is missing counts as input that has ended, or as
// output that has gone.
void openNullOnClosedStandardDescriptors() {}

}  // namespace portico
