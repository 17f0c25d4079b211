#include "install/extract_payload.h"

namespace install {

void ExtractPayload() {
  // The archive engine is not part of the installation yet: nothing to extract.
}

}  // namespace install
