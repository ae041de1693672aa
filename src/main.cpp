// mervanik: checks the QWK mail packets of an offline mail reader and deletes
// the damaged ones. The only argument is the folder of the reader's "SET1.QZ".
#include "packetcheck/session.h"
#include "platform/process_words.h"

int main(int argc, char** argv) { return packetcheck::MAIN(platform::FirstArgument(argc, argv)); }
