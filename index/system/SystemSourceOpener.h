#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "index/system/SystemSource.h"
#include "index/system/TempFolder.h"
#include "index/system/WimReader.h"

/// What --system SOURCE names: a Windows folder (taken as it is), or an
/// install image (a WIM or ESD, "FILE:N" or "FILE:NAME" for one of its
/// images, or a disc image holding one as sources/install.wim or .esd)
/// whose Windows is extracted into a private folder for the profile maker,
/// removed with the result.
class CSystemSourceOpener {
public:
    struct Opened {
        std::string m_strError;  ///< why no Windows folder is there; empty when one is
        std::vector<std::string> m_vecDetails;  ///< lines after the error (the images to pick from)
        std::vector<std::string> m_vecWarnings;
        std::string m_strFolder;  ///< the Windows folder for the profile maker
        std::optional<CSystemSource::Source> m_optSource;  ///< set for an image
        std::string m_strShown;  ///< how the system is named in place of a folder ("FILE:N")
        std::string m_strTree;   ///< the folder the image's tree is extracted into, ending in '/'
        std::unique_ptr<CTempFolder> m_pTemp;  ///< what was extracted, while it lives
    };
    /// source as given (relative to currentDir). Anything that is no image
    /// file is given to the profile maker as a folder, which says what it is not.
    static Opened Open(const std::string& source, const std::string& currentDir,
                       const CWimReader::Limits& limits = {});
};
