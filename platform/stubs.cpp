// Stand-ins for operations that are not written yet, so that every
// library links while its pieces are built. Whoever implements an
// operation deletes its stand-in here; the file goes when it is empty.
#include "platform/platform.h"

#include <type_traits>

namespace platform {

}  // namespace platform
