// Compiled as if it were a file of one layer, including one header: the
// layer tests expect a header of a layer above to be missing, and one of
// the layer itself or below it to be found.
#include TV_PROBE_HEADER
