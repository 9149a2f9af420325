// Times the WhatsApp chat reader and document on a large generated store:
//   whatsapp_bench [SESSIONS [MESSAGES_PER_SESSION]]   (default 200 500)
// Every other session is a group of 50 members; every tenth message has a
// media item, every fifth a receipt.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/PackageGlobals.h"
#include "common/JsonText.h"
#include "extract/chat/WhatsAppDocument.h"
#include "extract/chat/WhatsAppReader.h"
#include "extract/chat/WhatsAppStores.h"
#include "kit/TestKit.h"

int main(int argc, char** argv) {
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 200;
  const int perSession = argc > 2 ? std::atoi(argv[2]) : 500;
  std::string chat = whatsapp_stores::ChatSchema() + "BEGIN;";
  std::string contacts = whatsapp_stores::ContactsSchema() + "BEGIN;";
  long long message = 1, member = 1;
  for (int s = 1; s <= sessions; ++s) {
    const std::string id = std::to_string(s);
    const bool group = s % 2 == 0;
    const std::string jid = group ? "4477009" + id + "-1600000000@g.us" : "4477009" + id + "@s.whatsapp.net";
    chat += "INSERT INTO ZWACHATSESSION (Z_PK, ZCONTACTJID, ZPARTNERNAME, ZGROUPINFO) VALUES (" + id +
            ", '" + jid + "', 'Chat " + id + "', " + (group ? id : "NULL") + ");";
    chat += "INSERT INTO ZWAPROFILEPICTUREITEM (ZJID, ZPATH) VALUES ('" + jid + "', 'Media/Profile/" + id + "');";
    chat += "INSERT INTO ZWAPROFILEPUSHNAME (ZJID, ZPUSHNAME) VALUES ('" + jid + "', 'Push " + id + "');";
    if (group) {
      chat += "INSERT INTO ZWAGROUPINFO (ZCHATSESSION, ZCREATORJID) VALUES (" + id + ", '" + jid + "');";
      for (int m = 0; m < 50; ++m, ++member) {
        const std::string mid = std::to_string(member);
        chat += "INSERT INTO ZWAGROUPMEMBER (Z_PK, ZCHATSESSION, ZISACTIVE, ZMEMBERJID, "
                "ZCONTACTIDENTIFIER) VALUES (" + mid + ", " + id + ", 1, 'm" + mid +
                "@s.whatsapp.net', 'C" + mid + "');";
        contacts += "INSERT INTO ZWAADDRESSBOOKCONTACT (ZIDENTIFIER, ZHIGHLIGHTEDNAME) VALUES ('C" +
                    mid + "', 'Member " + mid + "');";
      }
    }
    for (int m = 0; m < perSession; ++m, ++message) {
      const std::string pk = std::to_string(message);
      const bool media = m % 10 == 0;
      chat += "INSERT INTO ZWAMESSAGE (Z_PK, ZCHATSESSION, ZMESSAGETYPE, ZMEDIAITEM, ZPUSHNAME, ZTEXT,"
              " ZSENTDATE) VALUES (" + pk + ", " + id + ", " + (media ? "1, " + pk : "0, NULL") +
              ", " + (m % 3 == 0 ? "'Push " + id + "'" : "NULL") + ", 'message " + pk + "', " +
              std::to_string(600000000 + message) + ");";
      if (media) {
        chat += "INSERT INTO ZWAMEDIAITEM (Z_PK, ZMESSAGE, ZMEDIALOCALPATH, ZXMPPTHUMBPATH, ZFILESIZE)"
                " VALUES (" + pk + ", " + pk + ", 'Media/" + id + "/" + pk + ".jpg', 'Media/" + id +
                "/" + pk + ".thumb', 123456);";
      }
      if (m % 5 == 0) {
        chat += "INSERT INTO ZWAMESSAGEINFO (ZMESSAGE, ZRECEIPTINFO) VALUES (" + pk + ", X'0102');";
      }
    }
  }
  chat += "COMMIT;";
  contacts += "COMMIT;";
  kit::TempStore chatStore(chat, "ChatStorage.sqlite");
  kit::TempStore contactStore(contacts, "ContactsV2.sqlite");
  if (!chatStore.error().empty() || !contactStore.error().empty()) {
    std::fprintf(stderr, "cannot build the stores: %s%s\n", chatStore.error().c_str(),
                 contactStore.error().c_str());
    return 1;
  }
  has_subdirectory = true;

  std::vector<ChatSessionInfoExtend> out;
  const auto start = std::chrono::steady_clock::now();
  const int rc = SearchWhatsAppChatSessionDataExtend(nullptr, chatStore.db(), contactStore.db(),
                                                     "/backup", out);
  const auto read = std::chrono::steady_clock::now();
  WhatsAppExtendInfo none;
  const Json::Value document = PackageWhatsAppStructsToJsonExtend(out, none, 0);
  const auto packaged = std::chrono::steady_clock::now();
  const std::string text = JsonToString(document);
  const auto written = std::chrono::steady_clock::now();
  std::printf("%d sessions, %lld messages: read %.3f s (code %d), document %.3f s, text %.3f s"
              " (%zu bytes)\n",
              static_cast<int>(out.size()), message - 1,
              std::chrono::duration<double>(read - start).count(), rc,
              std::chrono::duration<double>(packaged - read).count(),
              std::chrono::duration<double>(written - packaged).count(), text.size());
  return rc == 0 ? 0 : 1;
}
