/*
 * Holds the licence text shown on the installer's first screen. getText builds a juce::String from
 * a single string literal on each call, so every call returns the same text and nothing is kept
 * between calls. MainComponent reads it once, at construction, and places it in a label inside a
 * scrolling view.
 */
#include "installer/TermsOfUse.h"

namespace TermsOfUse
{

// The text begins with an empty line, then a title, a heading and an opening paragraph. Seven
// numbered sections follow, separated by blank lines, and a closing paragraph ends it. Section
// bodies are indented three spaces, and continuation lines of the lettered items six. Changing the
// wording means breaking the lines again by hand in the literal itself.
juce::String getText()
{
    // Broken by hand to fit the view; each line ends in a single LF.
    return
    "\n"
    "Terms Of Use\n"
    "END USER LICENSE AGREEMENT (EULA) - KORVANE SOFTWARE\n"
    "\n"
    "This End User License Agreement (\"Agreement\") is a legal agreement between you and Korvane (the \"Company\"), maker\n"
    "of the Orbanel audio plug-in (the \"Software\"). By downloading and using the Software you agree to be bound\n"
    "by the terms of this Agreement. If you do not agree to them, do not install or use the Software.\n"
    "\n"
    "1. LICENSE GRANT:\n"
    "   The Company grants you a personal, non-exclusive, non-transferable license to install and use the\n"
    "   Software on computers that you own or control, for your own music production.\n"
    "\n"
    "2. RESTRICTIONS:\n"
    "   a. You may not copy, sell, rent, lease, sublicense or distribute the Software or any part of it.\n"
    "   b. You may not modify, decompile, disassemble or reverse engineer the Software, or create works based\n"
    "      on it, except where the law expressly permits this despite this restriction.\n"
    "\n"
    "3. OWNERSHIP:\n"
    "   The Software is licensed, not sold. Korvane keeps all rights, title and interest in the Software,\n"
    "   including all copyrights, trademarks and other intellectual property rights.\n"
    "\n"
    "4. DISCLAIMER:\n"
    "   The Software is provided \"as is\", without warranty of any kind, express or implied, including the\n"
    "   warranties of merchantability, fitness for a particular purpose and non-infringement.\n"
    "\n"
    "5. LIMITATION OF LIABILITY:\n"
    "   In no event shall the Company be liable for any damages, including loss of data, profits or projects,\n"
    "   arising from the use of or the inability to use the Software.\n"
    "\n"
    "6. TERMINATION:\n"
    "   This license is effective until terminated. It ends at once, without notice, if you fail to comply\n"
    "   with any term of this Agreement. On termination you must stop using the Software and delete all\n"
    "   copies of it in your possession.\n"
    "\n"
    "7. GOVERNING LAW:\n"
    "   This agreement is governed by the laws of the country in which the Company is established, without\n"
    "   regard to its conflict of law provisions.\n"
    "\n"
    "By downloading and using the Software, you acknowledge that you have read and understood this Agreement\n"
    "and agree to be bound by its terms and conditions.\n"
    ;
}

} // namespace TermsOfUse
