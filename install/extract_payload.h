#pragma once
// Step 4 of the installation run: extraction of the chosen parts of the
// payload archive.

namespace install {

// Extracts the payload according to the installation settings. Until the
// archive engine joins the installation it extracts nothing.
void ExtractPayload();

}  // namespace install
