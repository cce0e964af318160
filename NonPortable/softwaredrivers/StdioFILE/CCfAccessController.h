// CCfAccessController: the Compact Flash card emulated in a host folder
// (ICfAccessController.h has the contract for callers).
//
// Card n is the folder "Card<n>" inside the emulation folder, which is the
// user's setting "CfEmulationFolder" (docs/user-settings.md), by default
// $XDG_DATA_HOME/Kelmora/CfEmulation. The card's folder is created (for the
// user alone) when the controller is built; every operation opens it afresh
// and reaches files only beneath it (CfCardPath.h). A controller without a
// usable folder refuses every operation.
//
// Host attributes in a listing: directory; read-only when the owner may not
// write; hidden for names that start with '.'; archive for every other
// entry that is not a folder (the card's file systems mark new files so);
// system never. A symbolic link is listed as what it leads to inside the
// card, and with no attributes when it leads out or nowhere.
//
// Threads: any task; the controller changes nothing after it is built apart
// from its callback pointer.
#ifndef WIQ_CCFACCESSCONTROLLER_H
#define WIQ_CCFACCESSCONTROLLER_H

#include <atomic>
#include <string>

#include "ICfAccessController.h"
#include "WiqResult.h"

// Name of the setting that holds the emulation folder.
extern const char* const CF_EMULATION_SETTING;

// The folder that holds the emulated cards: the setting when it is set
// (which must be an absolute path: E_WIQ_INVALIDARG otherwise), else the
// default under the user's data folder ($XDG_DATA_HOME when it is absolute,
// else ~/.local/share). E_WIQ_SETTING_STORAGE when the settings cannot be
// read or no home folder is known.
WIQRESULT GetCfEmulationFolder(std::string* pFolder);

class CCfAccessController : public ICfAccessController {
 public:
  // Card nCard inside sEmulationFolder; an empty folder makes a controller
  // that refuses everything.
  CCfAccessController(const std::string& sEmulationFolder, unsigned nCard);
  virtual ~CCfAccessController();
  CCfAccessController(const CCfAccessController&) = delete;
  CCfAccessController& operator=(const CCfAccessController&) = delete;

  // The card's folder, with a final '/' ("" when there is none).
  const std::string& GetCardFolder() const { return m_CfEmulationDir; }

  bool ListDirectory(const char* pPath, CCfDirectoryList* pList) override;
  bool OpenFile(const char* pFileName, CCfFileHolder* pHolder, bool bWrite) override;
  bool OpenScheduledFile(const char* pFileName, CCfScheduledFileHolder* pHolder) override;
  bool Reserved4(const void* pFirst, const void* pSecond) override;
  bool MakeDirectory(const char* pName) override;
  bool GetFileSize(const char* pName, uint32_t* pSize) override;
  void Reserved7() override {}
  void Reserved8() override {}
  int Reserved9() override { return 1; }
  int Reserved10() override { return 1; }
  void Reserved11() override {}
  bool Reserved12() override { return true; }
  void Reserved13() override {}
  void SetCallback(ICfAccessCallback* pInterface) override;
  int Reserved15(uintptr_t) override { return 0; }
  int Reserved16(uintptr_t) override { return 0; }

  ICfAccessCallback* GetCallback() const { return m_pCallback.load(); }

 private:
  // The card folder's descriptor, or -1.
  int OpenCard() const;
  // Opens a plain file for OpenFile/OpenScheduledFile; -1 on failure.
  int OpenCardFile(const char* pFileName, bool bWrite) const;

  std::string m_CfEmulationDir;
  std::atomic<ICfAccessCallback*> m_pCallback{nullptr};
};

// The controller of card 1 in the user's emulation folder, built on first
// call (saying once on stderr when there is no usable folder) and destroyed
// at process exit.
CCfAccessController* GetCfAccessController();

#endif
