// The loader for Windows: a table image lives in a named shared-memory object
// ("QAF" + file name) backed by the paging file. The first process to load a
// code page creates the object and reads the file into it; later processes,
// and later objects of the same process, find the object and map it without
// reading the file. Pages are committed only up to the table's length.
#include "common/codepage/cp_tables.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/codepage/code_page_policy.h"

namespace {

// Room for a folder of up to 255 bytes, the separator and the file name.
constexpr size_t PATH_CAP = 512;
constexpr size_t OBJECT_NAME_CAP = 64;

// The named lock of an object: the object's name and this suffix. Mappings
// and mutexes share one namespace, so the lock cannot take the object's own
// name.
const char LOCK_SUFFIX[] = ".lock";

// How long a load waits for the named lock. A holder keeps it for one read
// of at most 256 KiB and one pass of indexing, milliseconds even on a cold
// disk; a holder that keeps it for longer is stuck or hostile, and each
// later run of the program would hang behind it. After this long the table
// is read privately instead: the same result, only not shared.
constexpr uint32_t LOCK_WAIT_MS = 3000;

// The system's reason for the failure just seen, into reason.
void system_reason(char (&reason)[PLAT_ERROR_TEXT_BYTES]) {
  plat_last_error_text(PLAT_ERROR_SYSTEM, reason, sizeof reason);
}

// Fills the freshly committed view from the table file: the length word,
// then the whole table. Returns the table's length, or 0 with why in reason
// when the file cannot be opened or read or its length does not fit the
// object.
//
// A short read is refused: a table cut short would be indexed with zero
// bytes where its blocks should be, and every later process would map that
// image without looking at the file again.
uint32_t fill_from_file(const char* path, unsigned char* view,
                        char (&reason)[PLAT_ERROR_TEXT_BYTES]) {
  plat_handle file = plat_old_file_open_read(path);
  if (file == PLAT_NO_HANDLE) {
    char system[PLAT_ERROR_TEXT_BYTES];
    system_reason(system);
    snprintf(reason, sizeof reason, "could not be opened: %s", system);
    return 0;
  }
  unsigned char first_word[4];
  uint32_t length = 0;
  if (plat_old_file_read(file, first_word, sizeof first_word) ==
          (long)sizeof first_word &&
      plat_old_file_rewind(file)) {
    // The table files are little-endian, as Windows is.
    memcpy(&length, first_word, sizeof length);
  }
  // A length beyond the object cannot be committed; it is refused before
  // the commit is tried.
  if (length < sizeof first_word) {
    snprintf(reason, sizeof reason,
             "could not be read: it has no length word of a table");
    length = 0;
  } else if (length > CP_TABLE_IMAGE_MAX) {
    snprintf(reason, sizeof reason,
             "could not be read: its length (%lu) is beyond the largest "
             "table (%lu bytes)",
             (unsigned long)length, (unsigned long)CP_TABLE_IMAGE_MAX);
    length = 0;
  } else if (!plat_commit_shared_memory(view, length, 1)) {
    char system[PLAT_ERROR_TEXT_BYTES];
    system_reason(system);
    snprintf(reason, sizeof reason, "could not be given memory: %s", system);
    length = 0;
  } else if (plat_old_file_read(file, view, (long)length) != (long)length) {
    snprintf(reason, sizeof reason,
             "could not be read: it ends before its length word says");
    length = 0;
  }
  plat_old_file_close(file);
  return length;
}

// The length of an image another process has filled: its length word is
// committed and read (once) first, then the whole table is committed
// read-only. Returns 0 with why in reason when either commit fails or the
// word is not a usable length.
uint32_t commit_existing(unsigned char* view,
                         char (&reason)[PLAT_ERROR_TEXT_BYTES]) {
  if (!plat_commit_shared_memory(view, sizeof(uint32_t), 0)) {
    system_reason(reason);
    return 0;
  }
  // Whatever the word says later, this copy is the length used.
  const volatile unsigned char* word = view;
  const uint32_t length = (uint32_t)word[0] | ((uint32_t)word[1] << 8) |
                          ((uint32_t)word[2] << 16) | ((uint32_t)word[3] << 24);
  if (length < sizeof length || length > CP_TABLE_IMAGE_MAX) {
    snprintf(reason, sizeof reason, "its length word (%lu) is out of range",
             (unsigned long)length);
    return 0;
  }
  if (!plat_commit_shared_memory(view, length, 0)) {
    system_reason(reason);
    return 0;
  }
  return length;
}

}  // namespace

int cp_tables::load() {
  if (image_ != nullptr) return 1;

  char path[PATH_CAP];
  char object_name[OBJECT_NAME_CAP];
  if (!cp_table_file_path(code_page_, path, sizeof path, object_name,
                          sizeof object_name)) {
    return 0;
  }
  char lock_name[OBJECT_NAME_CAP + sizeof LOCK_SUFFIX];
  memcpy(lock_name, object_name, strlen(object_name) + 1);
  memcpy(lock_name + strlen(lock_name), LOCK_SUFFIX, sizeof LOCK_SUFFIX);

  // The creator fills the image after the object already exists by name. A
  // process that opened it in that window would index a half-filled table,
  // so creating or opening, filling or committing and indexing all happen
  // under a named lock: whoever opens an existing object finds it complete.
  // A creator that fails, or whose image is refused, drops the object before
  // it lets go of the lock, so the next process starts afresh; one that dies
  // takes the object with it and leaves the lock abandoned, which the next
  // waiter takes over. A lock that cannot be had in time, or at all, is no
  // reason to go without the table or to risk a half-filled image: the file
  // is read into private memory instead.
  int timed_out = 0;
  plat_handle lock = plat_acquire_named_lock(lock_name, security_descriptor_,
                                             LOCK_WAIT_MS, &timed_out);
  if (lock == PLAT_NO_HANDLE) {
    if (timed_out) {
      notice(
          "code page table lock -%s- not had within %lu ms: the table is "
          "read privately",
          lock_name, (unsigned long)LOCK_WAIT_MS);
    } else {
      char reason[PLAT_ERROR_TEXT_BYTES];
      system_reason(reason);
      notice(
          "DBGError: code page table lock -%s- could not be taken: %s; "
          "the table is read privately",
          lock_name, reason);
    }
    return load_private(path);
  }

  int already_existed = 0;
  mapping_ = plat_create_shared_memory(object_name, CP_TABLE_IMAGE_MAX,
                                       security_descriptor_, &already_existed);
  if (mapping_ == PLAT_NO_HANDLE) {
    char reason[PLAT_ERROR_TEXT_BYTES];
    system_reason(reason);
    plat_release_named_lock(lock);
    notice("DBGError: shared memory -%s- could not be created: %s", object_name,
           reason);
    return 0;
  }
  image_ = static_cast<unsigned char*>(plat_map_shared_memory(mapping_));
  if (image_ == nullptr) {
    char reason[PLAT_ERROR_TEXT_BYTES];
    system_reason(reason);
    plat_close_handle(mapping_);
    mapping_ = PLAT_NO_HANDLE;
    plat_release_named_lock(lock);
    notice("DBGError: shared memory -%s- could not be mapped: %s", object_name,
           reason);
    return 0;
  }

  // An object that existed was filled by another process, or by another
  // object of this one, whichever folder its file came from: the file is not
  // read.
  char reason[PLAT_ERROR_TEXT_BYTES] = "";
  const uint32_t length = already_existed
                              ? commit_existing(image_, reason)
                              : fill_from_file(path, image_, reason);

  // The image must hold together before anyone uses it. A refused image is
  // unmapped and its handle closed, so that no process keeps it alive.
  const int indexed = length != 0 && index_image(length);
  if (!indexed) {
    plat_unmap_shared_memory(image_);
    image_ = nullptr;
    plat_close_handle(mapping_);
    mapping_ = PLAT_NO_HANDLE;
  }
  plat_release_named_lock(lock);
  if (length == 0) {
    if (already_existed) {
      notice("DBGError: shared memory -%s- holds no usable table: %s",
             object_name, reason);
    } else {
      notice("DBGError: code page table -%s- %s", path, reason);
    }
  } else if (!indexed) {
    notice(
        "DBGError: code page table %s-%s- is damaged: a block or map lies "
        "outside its %lu bytes",
        already_existed ? "in shared memory " : "",
        already_existed ? object_name : path, (unsigned long)length);
  }
  return indexed;
}

// The security descriptor lets processes of every account open the objects
// this one creates. Without it (no memory) objects get the default security.
void cp_tables::init_sharing() {
  security_descriptor_ = plat_new_security_descriptor();
}

void cp_tables::release_image() {
  // An image without a mapping was read privately (load_private).
  if (mapping_ == PLAT_NO_HANDLE) {
    free(image_);
  } else {
    plat_unmap_shared_memory(image_);
    plat_close_handle(mapping_);
  }
  image_ = nullptr;
  mapping_ = PLAT_NO_HANDLE;
  plat_free_security_descriptor(security_descriptor_);
  security_descriptor_ = nullptr;
}
