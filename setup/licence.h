#pragma once
// The agreement shown on the wizard's licence page.

namespace setup {

// The memo's lines after its heading and the empty line below it.
extern const char* const kLicenceAgreement;

}  // namespace setup
