// What only the POSIX side of the platform layer does: the settings file,
// the documents folder below HOME, the language and code page from the
// locale environment, the terminal, and the account from the password
// database.
#include "common/platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/environment.h"
#include "testing/files.h"
#include "testing/loopback.h"

namespace {

// ---------------------------------------------------------------------------
// Settings file

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    path_ = tmp_.file("CurrentVersion");
    env_.set("TARVO_REGISTRY", path_.c_str());
  }

  temp_folder tmp_;
  scoped_env env_;
  std::string path_;
};

TEST_F(SettingsFile, ValueIsTheRestOfItsFirstLine) {
  const std::string v255(255, 'v');
  const std::string v256(256, 'v');
  struct {
    const char* what;
    std::string content;
    int read;
    std::string value;
  } cases[] = {
      {"among other lines", "A=1\nRoot=/opt/x/\nB=2\n", 1, "/opt/x/"},
      {"CR LF line end", "Root=/opt/x/\r\n", 1, "/opt/x/"},
      {"last line without line end", "A=1\nRoot=/opt/x/", 1, "/opt/x/"},
      {"CR inside the value", "Root=a\rb\n", 1, "a\rb"},
      {"CR at end of file, no LF", "Root=a\r", 1, "a\r"},
      {"empty lines first", "\n\r\n\nRoot=x\n", 1, "x"},
      {"empty value", "Root=\n", 1, ""},
      {"first of two lines", "Root=1\nRoot=2\n", 1, "1"},
      {"name in other case", "ROOT=x\n", 1, "x"},
      {"longer name", "RootDir=x\n", 0, ""},
      {"shorter name", "Roo=x\nRoo\n", 0, ""},
      {"name without '='", "Root\n", 0, ""},
      {"blank before '='", "Root =x\n", 0, ""},
      {"name not at line start", " Root=x\n#Root=y\n", 0, ""},
      {"empty file", "", 0, ""},
      {"255 characters and CR LF", "Root=" + v255 + "\r\n", 1, v255},
      {"256 characters", "Root=" + v256 + "\n", 0, ""},
      {"256 characters and CR LF", "Root=" + v256 + "\r\n", 0, ""},
      {"first line too long, second fits", "Root=" + v256 + "\nRoot=x\n", 0,
       ""},
      {"zero byte in the value", std::string("Root=a\0b\n", 9), 0, ""},
  };
  for (const auto& c : cases) {
    write_file(path_, c.content);
    char buf[1024];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(plat_registry_key_exists(), 1) << c.what;
    EXPECT_EQ(plat_read_registry_string("Root", buf, sizeof buf), c.read)
        << c.what;
    if (c.read) {
      EXPECT_EQ(std::string(buf), c.value) << c.what;
    }
  }
}

TEST_F(SettingsFile, LongLinesAreNeverReadInPieces) {
  // Whatever the reader's buffer size, text deep inside another line must
  // not pass for a line of its own.
  for (size_t pad : {200u, 250u, 253u, 254u, 255u, 256u, 257u, 511u, 512u,
                     1023u, 1024u, 4095u, 4096u, 4097u, 8191u, 8192u, 65536u}) {
    std::string line = "Other=" + std::string(pad, 'p') + "Root=evil\n";
    char buf[256];
    write_file(path_, line);
    EXPECT_EQ(plat_read_registry_string("Root", buf, sizeof buf), 0) << pad;
    write_file(path_, line + "Root=good\n");
    ASSERT_EQ(plat_read_registry_string("Root", buf, sizeof buf), 1) << pad;
    EXPECT_STREQ(buf, "good") << pad;
    // Nor a value that starts well but runs on: it is too long, not cut.
    write_file(path_, "Root=" + std::string(pad, 'p') + "\n");
    EXPECT_EQ(plat_read_registry_string("Root", buf, sizeof buf), pad < 256)
        << pad;
  }
}

TEST_F(SettingsFile, OnlyAReadableRegularFileIsTheKey) {
  char buf[256];
  EXPECT_EQ(plat_registry_key_exists(), 0);
  EXPECT_EQ(plat_read_registry_string("Root", buf, sizeof buf), 0);

  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
  EXPECT_EQ(plat_registry_key_exists(), 0) << "a folder";
  ASSERT_EQ(rmdir(path_.c_str()), 0);

  // A FIFO without a writer would block an ordinary open for ever.
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(plat_registry_key_exists(), 0) << "a FIFO";
  EXPECT_EQ(plat_read_registry_string("Root", buf, sizeof buf), 0);
}

TEST(SettingsFileDefault, IsTheFileUnderEtc) {
  const char* DEFAULT = "/etc/ostrel/velmar/CurrentVersion";
  if (access(DEFAULT, F_OK) == 0) {
    GTEST_SKIP() << DEFAULT << " exists on this machine";
  }
  temp_folder tmp;
  std::string elsewhere = tmp.file("CurrentVersion");
  write_file(elsewhere, "Root=/x/\n");
  scoped_env env;
  env.set("TARVO_REGISTRY", nullptr);
  EXPECT_EQ(plat_registry_key_exists(), 0);
  env.set("TARVO_REGISTRY", "");
  EXPECT_EQ(plat_registry_key_exists(), 0);
  env.set("TARVO_REGISTRY", elsewhere.c_str());
  EXPECT_EQ(plat_registry_key_exists(), 1);
}

// ---------------------------------------------------------------------------
// Files

TEST(FileExists, AFifoOpensWithoutWaitingForAWriter) {
  temp_folder tmp;
  std::string fifo = tmp.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A child, so that a blocking open ends with the alarm, not a hung test.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(5);
    _exit(plat_file_exists(fifo.c_str()) == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(plat_regular_file(fifo.c_str(), nullptr), 0);
}

// A file that sendfile cannot take, a pipe, goes by reads and sends, and
// ends where the writer stops.
TEST(SendFile, APipeIsSentByCopies) {
  ASSERT_EQ(plat_socket_startup(), 1);
  plat_socket listener = PLAT_NO_SOCKET;
  int port = 0;
  ASSERT_EQ(test_listen_loopback(&listener, &port), 1);
  plat_socket client = plat_tcp_socket();
  ASSERT_NE(client, PLAT_NO_SOCKET);
  ASSERT_EQ(plat_connect_loopback(client, port), 1);
  plat_socket server = test_accept(listener);
  ASSERT_NE(server, PLAT_NO_SOCKET);

  std::string bytes(150000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)(i * 7 + i / 251);
  // The whole text waits in the pipe, which is made large enough for it:
  // no writer to wait for, whatever the call under test does.
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  ASSERT_GE(fcntl(pipe_ends[1], F_SETPIPE_SZ, 262144), 262144);
  ASSERT_EQ(write(pipe_ends[1], bytes.data(), bytes.size()),
            (ssize_t)bytes.size());
  close(pipe_ends[1]);
  std::string got;
  std::thread reader([&] {
    char part[65536];
    long n;
    while ((n = test_recv(server, part, sizeof part)) > 0) got.append(part, n);
  });
  FILE* f = fdopen(pipe_ends[0], "rb");
  ASSERT_NE(f, nullptr);
  setvbuf(f, nullptr, _IONBF, 0);
  EXPECT_EQ(plat_send_file(client, "head", 4, f, 1000000), 150000);
  plat_close_socket(client);
  reader.join();
  EXPECT_TRUE(got == "head" + bytes);
  fclose(f);
  test_close(server);
  test_close(listener);
}

// ---------------------------------------------------------------------------
// Documents folder

class DocumentsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    env_.set("HOME", home_.path().c_str());
    old_mask_ = umask(022);
  }
  void TearDown() override { umask(old_mask_); }

  temp_folder home_;
  scoped_env env_;
  mode_t old_mask_ = 0;
};

TEST_F(DocumentsFolder, IsMadeForTheOwnerOnlyWhenMissing) {
  char buf[PATH_MAX];
  ASSERT_EQ(plat_documents_folder(buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), home_.file("Documents"));
  struct stat st;
  ASSERT_EQ(stat(buf, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(DocumentsFolder, AnExistingFolderIsLeftAsItIs) {
  std::string docs = home_.file("Documents");
  ASSERT_EQ(mkdir(docs.c_str(), 0755), 0);
  char buf[PATH_MAX];
  ASSERT_EQ(plat_documents_folder(buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), docs);
  struct stat st;
  ASSERT_EQ(stat(docs.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(DocumentsFolder, TrailingSlashesOfHomeAreDropped) {
  std::string home = home_.path() + "//";
  env_.set("HOME", home.c_str());
  char buf[PATH_MAX];
  ASSERT_EQ(plat_documents_folder(buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), home_.file("Documents"));
}

TEST_F(DocumentsFolder, FailsWhenItCannotBeMade) {
  char buf[PATH_MAX];
  write_file(home_.file("Documents"), "a file, not a folder");
  EXPECT_EQ(plat_documents_folder(buf, sizeof buf), 0) << "file in the way";

  // Only the leaf is made: a missing home stays missing.
  std::string gone = home_.file("gone");
  env_.set("HOME", gone.c_str());
  EXPECT_EQ(plat_documents_folder(buf, sizeof buf), 0) << "missing home";
  EXPECT_NE(access(gone.c_str(), F_OK), 0);
}

TEST_F(DocumentsFolder, ABufferTooSmallMakesNothing) {
  std::string docs = home_.file("Documents");
  char buf[PATH_MAX];
  EXPECT_EQ(plat_documents_folder(buf, docs.size()), 0);
  EXPECT_NE(access(docs.c_str(), F_OK), 0);
  EXPECT_EQ(plat_documents_folder(buf, docs.size() + 1), 1);
}

// 1 when the whole text went into the existing file.
int write_text(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY);
  if (fd < 0) return 0;
  const int whole = write(fd, text.data(), text.size()) == (ssize_t)text.size();
  return close(fd) == 0 && whole;
}

// Makes this process see folder in place of home, in a mount namespace of
// its own (and a user namespace first when not root). Returns 1, or 0 with
// errno set.
int see_folder_as_home(const std::string& folder, const char* home) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 0;
    // The account keeps its own ids inside the namespace.
    const std::string uid_map =
        std::to_string(uid) + " " + std::to_string(uid) + " 1\n";
    const std::string gid_map =
        std::to_string(gid) + " " + std::to_string(gid) + " 1\n";
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", uid_map) ||
        !write_text("/proc/self/gid_map", gid_map)) {
      return 0;
    }
  } else if (unshare(CLONE_NEWNS) != 0) {
    return 0;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(folder.c_str(), home, nullptr, MS_BIND, nullptr) == 0;
}

// Without HOME the account's home directory comes from the password
// database. A real home directory must not get a Documents folder from a
// test, so the check runs in a child process that sees an empty folder of
// the test's own mounted over that home directory.
TEST(DocumentsFolderWithoutHome, ComesFromThePasswordDatabase) {
  struct passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const std::string home = pw->pw_dir;
  struct stat st;
  ASSERT_EQ(stat(home.c_str(), &st), 0)
      << "the home directory " << home << " of the account does not exist";
  const std::string docs = home + "/Documents";
  temp_folder stand_in;
  auto run = [&] {
    if (!see_folder_as_home(stand_in.path(), home.c_str())) {
      fprintf(stderr, "no private view of %s: %s\n", home.c_str(),
              strerror(errno));
      exit(2);
    }
    char buf[PATH_MAX];
    for (const char* unset_or_empty : {(const char*)nullptr, ""}) {
      if (unset_or_empty == nullptr) {
        unsetenv("HOME");
      } else {
        setenv("HOME", unset_or_empty, 1);
      }
      if (plat_documents_folder(buf, sizeof buf) != 1 || docs != buf) {
        fprintf(stderr, "HOME %s: got %s\n", unset_or_empty ? "empty" : "unset",
                buf);
        exit(1);
      }
    }
    exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^$");
  // The folder was made in the stand-in, seen through the mount.
  EXPECT_EQ(stat(stand_in.file("Documents").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// ---------------------------------------------------------------------------
// Language identifier and code page

class LocaleEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG", "LOCPATH"}) {
      env_.set(v, nullptr);
    }
  }
  void TearDown() override { setlocale(LC_ALL, "C"); }

  scoped_env env_;
};

TEST_F(LocaleEnv, LanguageIdentifiersFollowTheWindowsTable) {
  // nullptr: the variable is unset.
  struct {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    unsigned id;
  } cases[] = {
      // Which variable counts.
      {nullptr, nullptr, nullptr, 0x0409},
      {"", "", "", 0x0409},
      {"de_DE.UTF-8", "fr_FR", "ja_JP", 0x0407},
      {"", "fr_FR", "ja_JP", 0x040C},
      {nullptr, "", "ja_JP", 0x0411},
      {"C", "fr_FR", nullptr, 0x0409},
      {nullptr, nullptr, "POSIX", 0x0409},
      {nullptr, nullptr, "C.UTF-8", 0x0409},
      // Every language the message catalogs know, with its usual places.
      {nullptr, nullptr, "af_ZA.UTF-8", 0x0436},
      {nullptr, nullptr, "is_IS", 0x040F},
      {nullptr, nullptr, "sq_AL", 0x041C},
      {nullptr, nullptr, "id_ID", 0x0421},
      {nullptr, nullptr, "in_ID", 0x0421},
      {nullptr, nullptr, "ar_SA", 0x0401},
      {nullptr, nullptr, "ar_EG", 0x0C01},
      {nullptr, nullptr, "it_IT", 0x0410},
      {nullptr, nullptr, "it_CH", 0x0810},
      {nullptr, nullptr, "eu_ES", 0x042D},
      {nullptr, nullptr, "ja_JP.EUC-JP", 0x0411},
      {nullptr, nullptr, "be_BY", 0x0423},
      {nullptr, nullptr, "ko_KR.EUC-KR", 0x0412},
      {nullptr, nullptr, "bg_BG", 0x0402},
      {nullptr, nullptr, "lv_LV", 0x0426},
      {nullptr, nullptr, "ca_ES", 0x0403},
      {nullptr, nullptr, "lt_LT", 0x0427},
      {nullptr, nullptr, "zh_CN.GB18030", 0x0804},
      {nullptr, nullptr, "zh_TW.BIG5", 0x0404},
      {nullptr, nullptr, "zh_HK", 0x0C04},
      {nullptr, nullptr, "zh_SG", 0x1004},
      {nullptr, nullptr, "zh", 0x0804},
      {nullptr, nullptr, "hr_HR", 0x041A},
      {nullptr, nullptr, "sr_RS", 0x281A},
      {nullptr, nullptr, "sr_RS@latin", 0x241A},
      {nullptr, nullptr, "bs_BA", 0x141A},
      {nullptr, nullptr, "nb_NO.UTF-8", 0x0414},
      {nullptr, nullptr, "nn_NO", 0x0814},
      {nullptr, nullptr, "no_NO", 0x0414},
      {nullptr, nullptr, "cs_CZ", 0x0405},
      {nullptr, nullptr, "pl_PL", 0x0415},
      {nullptr, nullptr, "da_DK", 0x0406},
      {nullptr, nullptr, "pt_BR", 0x0416},
      {nullptr, nullptr, "pt_PT", 0x0816},
      {nullptr, nullptr, "nl_NL", 0x0413},
      {nullptr, nullptr, "nl_BE", 0x0813},
      {nullptr, nullptr, "ro_RO", 0x0418},
      {nullptr, nullptr, "en_US.UTF-8", 0x0409},
      {nullptr, nullptr, "en_GB", 0x0809},
      {nullptr, nullptr, "en_AU", 0x0C09},
      {nullptr, nullptr, "en_CA", 0x1009},
      {nullptr, nullptr, "en_IN", 0x4009},
      {nullptr, nullptr, "ru_RU.KOI8-R", 0x0419},
      {nullptr, nullptr, "et_EE", 0x0425},
      {nullptr, nullptr, "fo_FO", 0x0438},
      {nullptr, nullptr, "sk_SK", 0x041B},
      {nullptr, nullptr, "fa_IR", 0x0429},
      {nullptr, nullptr, "fy_NL", 0x0429},
      {nullptr, nullptr, "sl_SI", 0x0424},
      {nullptr, nullptr, "fi_FI", 0x040B},
      {nullptr, nullptr, "es_ES.UTF-8", 0x0C0A},
      {nullptr, nullptr, "es_MX", 0x080A},
      {nullptr, nullptr, "es_AR", 0x2C0A},
      {nullptr, nullptr, "es_US", 0x540A},
      {nullptr, nullptr, "fr_FR", 0x040C},
      {nullptr, nullptr, "fr_BE", 0x080C},
      {nullptr, nullptr, "fr_CA", 0x0C0C},
      {nullptr, nullptr, "fr_CH", 0x100C},
      {nullptr, nullptr, "sv_SE", 0x041D},
      {nullptr, nullptr, "sv_FI", 0x081D},
      {nullptr, nullptr, "de_DE", 0x0407},
      {nullptr, nullptr, "de_AT.UTF-8", 0x0C07},
      {nullptr, nullptr, "de_CH", 0x0807},
      {nullptr, nullptr, "de_LU", 0x1007},
      {nullptr, nullptr, "de_LI", 0x1407},
      {nullptr, nullptr, "th_TH", 0x041E},
      {nullptr, nullptr, "el_GR", 0x0408},
      {nullptr, nullptr, "tr_TR", 0x041F},
      {nullptr, nullptr, "he_IL", 0x040D},
      {nullptr, nullptr, "iw_IL", 0x040D},
      {nullptr, nullptr, "uk_UA", 0x0422},
      {nullptr, nullptr, "hu_HU", 0x040E},
      {nullptr, nullptr, "vi_VN", 0x042A},
      // The parts of a name.
      {nullptr, nullptr, "de", 0x0407},
      {nullptr, nullptr, "de.UTF-8", 0x0407},
      {nullptr, nullptr, "de_DE@euro", 0x0407},
      {nullptr, nullptr, "de_AT.ISO-8859-15@euro", 0x0C07},
      {nullptr, nullptr, "DE_at", 0x0C07},
      {nullptr, nullptr, "de_XX", 0x0407},
      {nullptr, nullptr, "pt_AO", 0x0416},
      {nullptr, nullptr, "en_ATX", 0x0409},
      // A language with no identifier of its own: no primary language the
      // catalogs know.
      {nullptr, nullptr, "xx_YY.UTF-8", 0x1000},
      {nullptr, nullptr, "deu_DE", 0x1000},
      {nullptr, nullptr, "_DE", 0x1000},
      {nullptr, nullptr, ".UTF-8", 0x1000},
  };
  for (const auto& c : cases) {
    env_.set("LC_ALL", c.lc_all);
    env_.set("LC_MESSAGES", c.lc_messages);
    env_.set("LANG", c.lang);
    std::string what =
        std::string("LC_ALL=") + (c.lc_all ? c.lc_all : "(unset)") +
        " LC_MESSAGES=" + (c.lc_messages ? c.lc_messages : "(unset)") +
        " LANG=" + (c.lang ? c.lang : "(unset)");
    EXPECT_EQ(plat_user_language_id(), c.id) << what;
  }
}

TEST_F(LocaleEnv, CodePageComesFromTheLocalesCodeset) {
  std::string dir = PLATFORM_TEST_LOCALES;
  std::string probe = dir + "/de_DE.UTF-8/LC_CTYPE";
  ASSERT_EQ(access(probe.c_str(), F_OK), 0)
      << "no test locales in " << dir
      << " (localedef and the locale sources are needed, Debian package "
         "locales)";
  env_.set("LOCPATH", dir.c_str());
  struct {
    const char* locale;
    unsigned code_page;
  } cases[] = {
      {"de_DE.UTF-8", 65001},
      {"en_US.ISO-8859-1", 1252},
      {"en_US.CP1252", 1252},
      {"zh_TW.BIG5", 950},
      {"zh_CN.GBK", 936},
      {"zh_CN.GB18030", 54936},
      {"zh_CN.GB2312", 20936},
      {"ja_JP.EUC-JP", 51932},
      {"ja_JP.SHIFT_JIS", 932},
      {"ko_KR.EUC-KR", 51949},
      {"ko_KR.CP949", 949},
      {"ru_RU.KOI8-R", 1252},
      // After a real locale, "C" and a locale that does not exist must not
      // keep the earlier one's answer.
      {"zh_TW.BIG5", 950},
      {"C", 1252},
      {"zh_TW.BIG5", 950},
      {"xx_YY.UTF-8", 1252},
  };
  for (const auto& c : cases) {
    std::string ctype = dir + "/" + c.locale + "/LC_CTYPE";
    if (strchr(c.locale, '_') != nullptr && strncmp(c.locale, "xx", 2) != 0 &&
        access(ctype.c_str(), F_OK) != 0) {
      ADD_FAILURE() << c.locale << " was not built into " << dir;
      continue;
    }
    env_.set("LC_ALL", c.locale);
    EXPECT_EQ(plat_ansi_code_page(), c.code_page) << c.locale;
  }
  // The locale stays set for the conversions that follow.
  env_.set("LC_ALL", "de_DE.UTF-8");
  ASSERT_EQ(plat_ansi_code_page(), 65001u);
  EXPECT_EQ(MB_CUR_MAX, 6u);
}

TEST_F(LocaleEnv, ACategoryThatCannotBeSetLeavesTheCharacterType) {
  std::string dir = PLATFORM_TEST_LOCALES;
  std::string probe = dir + "/zh_TW.BIG5/LC_CTYPE";
  ASSERT_EQ(access(probe.c_str(), F_OK), 0) << "no test locales in " << dir;
  env_.set("LOCPATH", dir.c_str());
  env_.set("LANG", "zh_TW.BIG5");
  env_.set("LC_MESSAGES", "xx_YY.UTF-8");
  EXPECT_EQ(plat_ansi_code_page(), 950u);
}

// The code page sets the character type alone; the other categories follow
// when a system error is worded, all of them or, when one cannot be set, none.
TEST_F(LocaleEnv, OtherCategoriesFollowWhenASystemErrorIsWorded) {
  std::string dir = PLATFORM_TEST_LOCALES;
  std::string probe = dir + "/zh_TW.BIG5/LC_CTYPE";
  ASSERT_EQ(access(probe.c_str(), F_OK), 0) << "no test locales in " << dir;
  env_.set("LOCPATH", dir.c_str());
  const struct {
    const char* lang;
    const char* lc_messages;
    unsigned code_page;
    const char* ctype;           // right after plat_ansi_code_page
    const char* messages_after;  // after the error text
  } cases[] = {
      {"de_DE.UTF-8", nullptr, 65001, "de_DE.UTF-8", "de_DE.UTF-8"},
      {"zh_TW.BIG5", "de_DE.UTF-8", 950, "zh_TW.BIG5", "de_DE.UTF-8"},
      {"zh_TW.BIG5", "xx_YY.UTF-8", 950, "zh_TW.BIG5", "C"},
      {"xx_YY.UTF-8", "de_DE.UTF-8", 1252, "C", "C"},
  };
  for (const auto& c : cases) {
    std::string what = std::string("LANG=") + c.lang + " LC_MESSAGES=" +
                       (c.lc_messages ? c.lc_messages : "(unset)");
    setlocale(LC_ALL, "C");
    env_.set("LANG", c.lang);
    env_.set("LC_MESSAGES", c.lc_messages);
    EXPECT_EQ(plat_ansi_code_page(), c.code_page) << what;
    EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), c.ctype) << what;
    EXPECT_STREQ(setlocale(LC_MESSAGES, nullptr), "C") << what;
    errno = ENOENT;
    char text[PLAT_ERROR_TEXT_BYTES];
    plat_last_error_text(PLAT_ERROR_C_LIBRARY, text, sizeof text);
    EXPECT_EQ(errno, ENOENT) << what;
    EXPECT_NE(strstr(text, "(errno 2)"), nullptr) << what << ": " << text;
    EXPECT_STREQ(setlocale(LC_MESSAGES, nullptr), c.messages_after) << what;
    EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), c.ctype) << what;
    // Once is enough: a later call changes nothing.
    setlocale(LC_MESSAGES, "C");
    plat_complete_locale();
    EXPECT_STREQ(setlocale(LC_MESSAGES, nullptr), "C") << what;
  }
}

// ---------------------------------------------------------------------------
// Terminal

// Waits until fd has something to read, at most TEST_WAIT_MS.
bool readable(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, TEST_WAIT_MS) == 1;
}

// Reads the terminal's output until it holds want or the wait ends.
std::string read_output_until(int master, const std::string& want) {
  std::string out;
  while (out.find(want) == std::string::npos && readable(master)) {
    char buf[256];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, (size_t)n);
  }
  return out;
}

// Waits until the terminal has echo switched off: the reader is waiting.
bool wait_for_no_echo(int master) {
  for (int i = 0; i < TEST_WAIT_MS; i++) {
    struct termios t;
    if (tcgetattr(master, &t) != 0) return false;
    if (!(t.c_lflag & ECHO)) return true;
    struct timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
  }
  return false;
}

int wait_child(pid_t pid) {
  int status = 0;
  // The children run under an alarm, so this wait ends.
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

TEST(KeyReader, ReadsKeysFromTheTerminalWithoutEchoOrTranslation) {
  int results[2];
  ASSERT_EQ(pipe(results), 0);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child: its terminal is the pseudo-terminal, with the usual
    // settings (canonical, echo, CR read as LF).
    alarm(10);
    close(results[0]);
    struct termios before;
    tcgetattr(0, &before);
    // Standard input is a pipe, as when the client's input is redirected:
    // the reader must still take the terminal's keys.
    int no_input[2];
    if (pipe(no_input) == 0) dup2(no_input[0], 0);
    printf("Password:");
    for (int i = 0; i < 6; i++) {
      int key = plat_read_key_noecho();
      if (write(results[1], &key, sizeof key) != sizeof key) _exit(3);
    }
    struct termios after;
    tcgetattr(1, &after);
    int restored = before.c_lflag == after.c_lflag &&
                   before.c_iflag == after.c_iflag &&
                   before.c_cc[VMIN] == after.c_cc[VMIN] &&
                   before.c_cc[VTIME] == after.c_cc[VTIME];
    if (write(results[1], &restored, sizeof restored) != sizeof restored) {
      _exit(3);
    }
    plat_console_put('Z');
    _exit(0);
  }
  close(results[1]);

  // The prompt shows before the first key is read.
  std::string out = read_output_until(master, "Password:");
  EXPECT_EQ(out, "Password:");

  // Each group is typed once the reader waits; "xy" arrives at once and
  // both keys must be kept.
  const char* groups[] = {"a", "\r", "\b", "\x7f", "xy"};
  std::vector<int> keys;
  for (const char* group : groups) {
    ASSERT_TRUE(wait_for_no_echo(master)) << "reader never waited";
    ASSERT_EQ(write(master, group, strlen(group)), (ssize_t)strlen(group));
    for (size_t i = 0; i < strlen(group); i++) {
      int key = -2;
      ASSERT_TRUE(readable(results[0]));
      ASSERT_EQ(read(results[0], &key, sizeof key), (ssize_t)sizeof key);
      keys.push_back(key);
    }
  }
  EXPECT_EQ(keys, (std::vector<int>{'a', '\r', '\b', 0x7f, 'x', 'y'}));
  int restored = 0;
  ASSERT_TRUE(readable(results[0]));
  ASSERT_EQ(read(results[0], &restored, sizeof restored),
            (ssize_t)sizeof restored);
  EXPECT_EQ(restored, 1) << "terminal settings not restored";

  // Nothing was echoed: the next output is the character put afterwards.
  EXPECT_EQ(read_output_until(master, "Z"), "Z");
  int status = wait_child(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(master);
  close(results[0]);
}

TEST(KeyReader, EndsAtEndOfInputOnTheTerminal) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(10);
    signal(SIGHUP, SIG_IGN);
    _exit(plat_read_key_noecho() == -1 ? 0 : 1);
  }
  // Hanging up the terminal ends the input.
  ASSERT_TRUE(wait_for_no_echo(master));
  close(master);
  int status = wait_child(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Console, WithoutATerminalKeysEndAndOutputGoesToStandardOutput) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(10);
    // A new session has no controlling terminal.
    setsid();
    dup2(out[1], 1);
    close(out[0]);
    int key = plat_read_key_noecho();
    plat_console_put('Q');
    _exit(key == -1 ? 0 : 1);
  }
  close(out[1]);
  std::string got;
  char buf[16];
  ssize_t n;
  while (readable(out[0]) && (n = read(out[0], buf, sizeof buf)) > 0) {
    got.append(buf, (size_t)n);
  }
  close(out[0]);
  EXPECT_EQ(got, "Q");
  int status = wait_child(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// ---------------------------------------------------------------------------
// Account

TEST(Account, IsTheEffectiveUserOnThisHost) {
  char name[500];
  char domain[1000];
  size_t name_len = sizeof name;
  size_t domain_len = sizeof domain;
  ASSERT_EQ(plat_account_name_and_domain(name, &name_len, domain, &domain_len),
            1);
  struct passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_STREQ(name, pw->pw_name);
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string short_host(host, strcspn(host, "."));
  EXPECT_EQ(std::string(domain), short_host);
}

}  // namespace
