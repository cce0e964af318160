#include "CompoundFile.h"

#include <fcntl.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "SheetException.h"

namespace {
// Class id of an Excel 97-2003 workbook, as the root entry stores it.
const guint8 WORKBOOK_CLASS_ID[16] = {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ErrnoText(int err) { return std::string(std::strerror(err)); }

// Creates a new file next to the target. The mode follows the process's
// umask like any newly created file; an existing target's mode is kept.
int CreateTemporary(const std::string& path, std::string& tempPath) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = Folder(path);
  const std::string base = BaseName(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(getpid()), counter++);
    tempPath = folder + "/." + base + suffix;
    const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      struct stat st;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
      return fd;
    }
    if (errno != EEXIST)
      throw CSheetException("cannot create a file in " + folder + ": " + ErrnoText(errno));
  }
  throw CSheetException("cannot create a temporary file in " + folder);
}

// Writes the compound file into `file`; false with a message on failure.
bool WriteCompound(FILE* file, const std::string& tempPath, const std::vector<uint8_t>& stream,
                   std::string& error) {
  GsfOutput* sink = gsf_output_stdio_new_FILE(tempPath.c_str(), file, TRUE);
  if (!sink) {
    error = "cannot open the output";
    return false;
  }
  bool ok = true;
  GsfOutfile* ole = gsf_outfile_msole_new(sink);
  if (!ole) {
    error = "cannot start the compound file";
    ok = false;
  } else {
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), WORKBOOK_CLASS_ID);
    GsfOutput* child = gsf_outfile_new_child(GSF_OUTFILE(ole), "Workbook", FALSE);
    if (!child) {
      error = "cannot add the Workbook stream";
      ok = false;
    } else {
      if (!stream.empty() && !gsf_output_write(child, stream.size(), stream.data())) {
        error = "cannot write the Workbook stream";
        ok = false;
      }
      if (!gsf_output_close(child)) ok = false;
      g_object_unref(child);
    }
    if (!gsf_output_close(GSF_OUTPUT(ole))) ok = false;
    g_object_unref(ole);
  }
  // Closing the compound file closes its sink as well; a sink left open
  // (the compound file could not be made) is closed here.
  if (!gsf_output_is_closed(sink) && !gsf_output_close(sink)) ok = false;
  if (gsf_output_error(sink)) ok = false;
  if (!ok && error.empty()) {
    const GError* e = gsf_output_error(sink);
    error = e && e->message ? e->message : "write failed";
  }
  g_object_unref(sink);
  return ok;
}

// Where the workbook really goes: a symbolic link is followed to the file it
// names, so that the rename replaces that file and leaves the link (and the
// link's folder) as they are.
std::string ResolveTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = realpath(path.c_str(), nullptr);
  if (!real)
    throw CSheetException("cannot save " + path + ": the link does not lead to a file (" +
                          ErrnoText(errno) + ")");
  std::string target(real);
  std::free(real);
  return target;
}
}  // namespace

void SaveWorkbookFile(const std::string& given, const std::vector<uint8_t>& workbookStream) {
  if (given.empty()) throw CSheetException("no file name to save the workbook under");
  InitGsf();
  const std::string path = ResolveTarget(given);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw CSheetException(path + " is a folder");
    // Replacing by rename would bypass a read-only file's protection.
    if (access(path.c_str(), W_OK) != 0) throw CSheetException(path + " is read-only");
  }

  std::string tempPath;
  const int fd = CreateTemporary(path, tempPath);
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    const int err = errno;
    close(fd);
    unlink(tempPath.c_str());
    throw CSheetException("cannot write " + tempPath + ": " + ErrnoText(err));
  }
  std::string error;
  bool ok = WriteCompound(file, tempPath, workbookStream, error);
  if (ok && (fflush(file) != 0 || fsync(fileno(file)) != 0)) {
    error = ErrnoText(errno);
    ok = false;
  }
  if (fclose(file) != 0 && ok) {
    error = ErrnoText(errno);
    ok = false;
  }
  if (ok && rename(tempPath.c_str(), path.c_str()) != 0) {
    error = ErrnoText(errno);
    ok = false;
  }
  if (!ok) {
    unlink(tempPath.c_str());
    throw CSheetException("cannot save " + path + ": " + error);
  }
  // The rename is durable only once the folder is synced: until then a
  // power cut may bring the old file back, so the save is not reported done.
  const int dir = open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int err = dir < 0 ? errno : 0;
  if (dir >= 0 && fsync(dir) != 0) err = errno;
  if (dir >= 0) close(dir);
  if (err != 0)
    throw CSheetException("cannot save " + path + ": its folder cannot be synced (" +
                          ErrnoText(err) + "); the file may not survive a power cut");
}
