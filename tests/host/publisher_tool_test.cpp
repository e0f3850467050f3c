// The publisher's side through the pelisto program: keygen, sign, and an update run that
// checks what they made, on Windows 5 and 6.
#include "host/publisher_tool.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/config_signature.h"
#include "host/cli_options.h"
#include "tests/support/http_server.h"
#include "tests/support/image_test.h"
#include "tests/support/program_run.h"

namespace pelisto::testing {
namespace {

namespace fs = std::filesystem;

// A PEM private key that is no Ed25519 key, or an encrypted Ed25519 one.
std::string OtherPem(bool encrypted) {
  EVP_PKEY* key = encrypted ? EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")
                            : EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048});
  BIO* bio = BIO_new(BIO_s_mem());
  static char passphrase[] = "secret";
  PEM_write_bio_PrivateKey(bio, key, encrypted ? EVP_aes_256_cbc() : nullptr,
                           encrypted ? reinterpret_cast<unsigned char*>(passphrase) : nullptr,
                           encrypted ? 6 : 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  EVP_PKEY_free(key);
  return pem;
}

class PublisherTool : public ::testing::Test {
 protected:
  ProgramRun Pelisto(const std::vector<std::string>& args) { return RunBuiltProgram("pelisto", args); }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  // keygen into `name`; the public key it printed.
  std::string Keygen(const std::string& name) {
    ProgramRun r = Pelisto({"keygen", "--out", Path(name)});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string key;
    EXPECT_TRUE(ParsePublicKey(r.out, &key)) << "one line of base64: " << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    return key;
  }

  TempDir dir_;
};

TEST_F(PublisherTool, KeygenWritesAPrivatePemAndPrintsTheMatchingPublicKey) {
  const std::string public_key = Keygen("key.pem");
  const std::string pem = ReadHostFile(Path("key.pem"));
  EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u) << "PKCS#8: " << pem;
  EXPECT_EQ(fs::status(Path("key.pem")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  std::string seed, error, derived;
  ASSERT_TRUE(ReadEd25519PrivateKeyPem(pem, &seed, &error)) << error;
  ASSERT_TRUE(Ed25519PublicKeyOf(seed, &derived));
  EXPECT_EQ(derived, public_key);
  EXPECT_NE(Keygen("second.pem"), public_key);
}

TEST_F(PublisherTool, KeygenNeverReplacesOrFollowsWhatIsThere) {
  WriteHostFile(Path("taken.pem"), "keep me");
  ProgramRun r = Pelisto({"keygen", "--out", Path("taken.pem")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("taken.pem"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << "no public key without its private key: " << r.out;
  EXPECT_EQ(ReadHostFile(Path("taken.pem")), "keep me");

  fs::create_symlink(Path("elsewhere.pem"), Path("link.pem"));
  r = Pelisto({"keygen", "--out", Path("link.pem")});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(Path("elsewhere.pem"))) << "a dangling link is not followed";

  r = Pelisto({"keygen", "--out", Path("no/such/folder/key.pem")});
  EXPECT_EQ(r.status, 1);
}

TEST_F(PublisherTool, SignWritesOneLineThatVerifiesAndSignsAgainInPlace) {
  const std::string public_key = Keygen("key.pem");
  WriteHostFile(Path("update.xml"), "<list>\r\n<content name='a'/>\r\n</list>");
  ProgramRun r = Pelisto({"sign", "--key", Path("key.pem"), Path("update.xml")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Path("update.xml.sig") + "\nconfigPublicKey " + EncodeBase64(public_key) + "\n");
  const std::string line = ReadHostFile(Path("update.xml.sig"));
  EXPECT_EQ(line.size(), 89u) << "88 characters and the line's end: " << line;
  std::string signature;
  ASSERT_TRUE(ParseSignatureFile(line, &signature));
  EXPECT_TRUE(VerifyEd25519(public_key, ReadHostFile(Path("update.xml")), signature));

  WriteHostFile(Path("update.xml"), "<list/>");
  r = Pelisto({"sign", "--key=" + Path("key.pem"), Path("update.xml")});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(ParseSignatureFile(ReadHostFile(Path("update.xml.sig")), &signature));
  EXPECT_TRUE(VerifyEd25519(public_key, "<list/>", signature)) << "the old signature was replaced";
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "key.pem" || name == "update.xml" || name == "update.xml.sig") << name;
  }
}

struct BadKey {
  const char* name;
  std::string pem;
  const char* reason;
};

TEST_F(PublisherTool, SignRefusesAnythingButAnEd25519PrivateKey) {
  WriteHostFile(Path("update.xml"), "<list/>");
  std::string seed, public_key, ed25519_pem;
  ASSERT_TRUE(GenerateEd25519Key(&seed, &public_key));
  ASSERT_TRUE(WriteEd25519PrivateKeyPem(seed, &ed25519_pem));
  for (const BadKey& c : {
           BadKey{"Rsa", OtherPem(false), "not an Ed25519 key"},
           BadKey{"Encrypted", OtherPem(true), "no unencrypted PEM private key"},
           BadKey{"Garbage", "not a key at all", "no unencrypted PEM private key"},
           BadKey{"PublicKeyOnly", "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA" +
                                       EncodeBase64(public_key) + "\n-----END PUBLIC KEY-----\n",
                  "no unencrypted PEM private key"},
           BadKey{"Truncated", ed25519_pem.substr(0, ed25519_pem.size() / 2),
                  "no unencrypted PEM private key"},
       }) {
    WriteHostFile(Path("bad.pem"), c.pem);
    ProgramRun r = Pelisto({"sign", "--key", Path("bad.pem"), Path("update.xml")});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(fs::exists(Path("update.xml.sig"))) << c.name;
  }
  WriteHostFile(Path("good.pem"), ed25519_pem);
  ProgramRun r = Pelisto({"sign", "--key", Path("good.pem"), Path("missing.xml")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.xml"), std::string::npos) << r.err;
  r = Pelisto({"sign", "--key", Path("absent.pem"), Path("update.xml")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("absent.pem"), std::string::npos) << r.err;
  r = Pelisto({"sign", "--key", Path("good.pem"), dir_.path()});
  EXPECT_EQ(r.status, 1) << "a folder is no document";
}

TEST(PublisherToolCommandLine, ParsesSignAndKeygen) {
  CliOptions o;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"sign", "--key", "k.pem", "update.xml"}, &o, &error)) << error;
  EXPECT_EQ(o.command, CliCommand::kSign);
  EXPECT_EQ(o.key_file, "k.pem");
  EXPECT_EQ(o.name, "update.xml");
  ASSERT_TRUE(ParseCommandLine({"sign", "update.xml", "--key=k.pem"}, &o, &error)) << error;
  EXPECT_EQ(o.key_file, "k.pem");
  ASSERT_TRUE(ParseCommandLine({"keygen"}, &o, &error)) << error;
  EXPECT_EQ(o.command, CliCommand::kKeygen);
  EXPECT_EQ(o.key_file, "") << "main uses " << kDefaultKeyFile;
  ASSERT_TRUE(ParseCommandLine({"keygen", "--out", "x.pem"}, &o, &error)) << error;
  EXPECT_EQ(o.key_file, "x.pem");
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"sign", "update.xml"},
           {"sign", "--key", "k.pem"},
           {"sign", "--key", "k.pem", "a.xml", "b.xml"},
           {"sign", "--key", "k.pem", "--key", "j.pem", "a.xml"},
           {"sign", "--key=", "a.xml"},
           {"sign", "--out", "k.pem", "a.xml"},
           {"keygen", "extra"},
           {"keygen", "--out"},
           {"keygen", "--key", "k.pem"}}) {
    EXPECT_FALSE(ParseCommandLine(bad, &o, &error)) << bad.back();
    EXPECT_FALSE(error.empty());
  }
}

// The round trip: a key from keygen, a signature from sign, a run that checks them.
class SignedRunProgram : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    ASSERT_TRUE(fs::create_directories(server_.root() + "/site"));
    WriteHostFile(server_.root() + "/a.txt", "alpha");
    WriteHostFile(Document(), "<list><content name='a.txt' ver='1.0' url='" +
                                  server_.Url("/files/a.txt") + "' target='C:\\Demo'/></list>");
  }
  std::string Document() const { return server_.root() + "/site/update.xml"; }
  ProgramRun Pelisto(std::vector<std::string> args) {
    std::vector<std::string> all = {"--prefix", image_.path() + "/image", "--os-version",
                                    std::to_string(GetParam()), "--ui", "none",
                                    "--param", "configDir=C:\\cfg", "--param", "selfUi=0"};
    all.insert(all.end(), args.begin(), args.end());
    return RunBuiltProgram("pelisto", all);
  }
  bool Installed() const { return fs::exists(image_.path() + "/image/drive_c/Demo/a.txt"); }
  int SignatureRequests() {
    int n = 0;
    for (const LoggedRequest& r : server_.Requests()) n += r.path == "/files/site/update.xml.sig";
    return n;
  }

  HttpServer server_;
  TempDir image_;
  TempDir keys_;
};

TEST_P(SignedRunProgram, KeygenAndSignMakeWhatTheRunAccepts) {
  const std::string key_file = keys_.path() + "/key.pem";
  ProgramRun r = RunBuiltProgram("pelisto", {"keygen", "--out", key_file});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string public_key = r.out.substr(0, r.out.size() - 1);
  const std::string url = server_.Url("/files/site/update.xml");

  // Unsigned yet: refused, nothing installed.
  r = Pelisto({"--param", "configPublicKey=" + public_key, "call", "getConfig", url});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_FALSE(Installed());

  r = RunBuiltProgram("pelisto", {"sign", "--key", key_file, Document()});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Pelisto({"--param", "configPublicKey=" + public_key, "call", "getConfig", url});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Installed());

  // One byte changed after signing: refused, the installed file stays as it was.
  fs::remove(image_.path() + "/image/drive_c/Demo/a.txt");
  std::string changed = ReadHostFile(Document());
  changed[changed.find("1.0")] = '2';
  WriteHostFile(Document(), changed);
  r = Pelisto({"--param", "configPublicKey=" + public_key, "call", "getConfig", url});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_FALSE(Installed());
  EXPECT_FALSE(fs::exists(image_.path() + "/image/drive_c/cfg/Veltrane/pold/update.xml"));
  EXPECT_FALSE(fs::exists(image_.path() + "/image/drive_c/cfg/Veltrane/pold/update.xml.sig"));

  // Without the key the same run asks for no signature at all.
  server_.ClearLog();
  r = Pelisto({"call", "getConfig", url});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Installed());
  EXPECT_EQ(SignatureRequests(), 0);
}

TEST_P(SignedRunProgram, AMalformedKeyFailsTheRunWithoutARequest) {
  ProgramRun r = Pelisto({"--param", "configPublicKey=abc", "call", "getConfig",
                          server_.Url("/files/site/update.xml")});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("result: 0"), std::string::npos) << r.out;
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_FALSE(Installed());
}

INSTANTIATE_TEST_SUITE_P(Windows, SignedRunProgram, ::testing::Values(5, 6),
                         [](const auto& info) { return "Windows" + std::to_string(info.param); });

}  // namespace
}  // namespace pelisto::testing
