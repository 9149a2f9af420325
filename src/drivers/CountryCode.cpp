/*
 * Turns country letters or a mobile country code into a dialling code such as +86, and cuts a
 * dialling code off the front of a phone number. The two lookups scan g_CountryCode from the top
 * and return the area of the first row that fits, so row order decides between rows with the same
 * key. The cutting uses separate lists of bare codes, spread into flag tables on first use, so a
 * new area has to be entered in both places. A check routine runs each row through the three
 * functions and writes the rows that disagree to text files.
 */
#include "drivers/CountryCode.h"

#include <array>
#include <cstdio>
#include <cstring>

// Rows as {mcc, country, area, Chinese name, English name}.
const tagCountryCode g_CountryCode[kCountryCodeRows] = {
    {"213", "AD", "+376", "安道爾", "Andorra"},
    {"424", "AE", "+971", "阿拉伯聯合大公國", "United Arab Emirates"},
    {"430", "AE", "+971", "阿拉伯聯合大公國", "United Arab Emirates"},
    {"431", "AE", "+971", "阿拉伯聯合大公國", "United Arab Emirates"},
    {"412", "AF", "+93", "阿富汗", "Afghanistan"},
    {"344", "AG", "+1268", "安地卡及巴布達", "Antigua and Barbuda"},
    {"365", "AI", "+1264", "安圭拉 (英國)", "Anguilla"},
    {"276", "AL", "+355", "阿爾巴尼亞", "Albania"},
    {"283", "AM", "+374", "亞美尼亞", "Armenia"},
    {"---", "AN", "+599", "荷属安的列斯", "Netherland Antilles"},
    {"631", "AO", "+244", "安哥拉", "Angola"},
    {"---", "AQ", "+672", "南极洲", "Antarctica"},
    {"722", "AR", "+54", "阿根廷", "Argentina"},
    {"544", "AS", "+684", "美屬薩摩亞", "American Samoa"},
    {"232", "AT", "+43", "奧地利", "Austria"},
    {"505", "AU", "+61", "澳大利亞", "Australia"},
    {"363", "AW", "+297", "阿魯巴 (荷蘭)", "Aruba"},
    {"---", "AX", "+358", "奥兰群岛", "Aland Islands"},
    {"400", "AZ", "+994", "亞塞拜然", "Azerbaijan"},
    {"218", "BA", "+387", "波士尼亞與赫塞哥維納", "Bosnia and Herzegovina"},
    {"342", "BB", "+1246", "巴貝多", "Barbados"},
    {"470", "BD", "+880", "孟加拉", "Bangladesh"},
    {"206", "BE", "+32", "比利時", "Belgium"},
    {"613", "BF", "+226", "布吉納法索", "Burkina Faso"},
    {"284", "BG", "+359", "保加利亞", "Bulgaria"},
    {"426", "BH", "+973", "巴林", "Bahrain"},
    {"642", "BI", "+257", "蒲隆地", "Burundi"},
    {"616", "BJ", "+229", "貝南", "Benin"},
    {"---", "BL", "+590", "圣巴泰勒米", "Saint Barthelemy"},
    {"350", "BM", "+1441", "百慕達 (英國)", "Bermuda"},
    {"528", "BN", "+673", "汶萊", "Brunei"},
    {"736", "BO", "+591", "玻利維亞", "Bolivia"},
    {"---", "BQ", "+599", "荷兰加勒比区", "Caribbean Netherlands"},
    {"724", "BR", "+55", "巴西", "Brazil"},
    {"364", "BS", "+1242", "巴哈馬", "Bahamas"},
    {"402", "BT", "+975", "不丹", "Bhutan"},
    {"652", "BW", "+267", "波札那", "Botswana"},
    {"257", "BY", "+375", "白俄羅斯", "Belarus"},
    {"702", "BZ", "+501", "貝里斯", "Belize"},
    {"302", "CA", "+1", "加拿大", "Canada"},
    {"---", "CC", "+672", "科科斯群岛", "Cocos (Keeling) Islands"},
    {"630", "CD", "+243", "剛果民主共和國", "Democratic Republic of the Congo"},
    {"623", "CF", "+236", "中非共和國", "Central African Republic"},
    {"629", "CG", "+242", "剛果共和國", "Republic of the Congo"},
    {"228", "CH", "+41", "瑞士", "Switzerland"},
    {"612", "CI", "+225", "象牙海岸", "Ivory Coast"},
    {"548", "CK", "+682", "庫克群島", "Cook Islands"},
    {"730", "CL", "+56", "智利", "Chile"},
    {"624", "CM", "+237", "喀麥隆", "Cameroon"},
    {"460", "CN", "+86", "中國", "China"},
    {"461", "CN", "+86", "中國", "China"},
    {"732", "CO", "+57", "哥倫比亞", "Colombia"},
    {"712", "CR", "+506", "哥斯大黎加", "Costa Rica"},
    {"368", "CU", "+53", "古巴", "Cuba"},
    {"625", "CV", "+238", "維德角", "Cape Verde"},
    {"362", "CW", "+599", "庫拉索 (荷蘭)", "Curacao"},
    {"---", "CX", "+672", "圣诞岛", "Christmas Island"},
    {"280", "CY", "+357", "賽普勒斯", "Cyprus"},
    {"230", "CZ", "+420", "捷克", "Czech Republic"},
    {"262", "DE", "+49", "德國", "Germany"},
    {"638", "DJ", "+253", "吉布地", "Djibouti"},
    {"238", "DK", "+45", "丹麥", "Denmark"},
    {"366", "DM", "+1767", "多米尼克", "Dominica"},
    {"370", "DO", "+1809", "多明尼加", "Dominican Republic"},
    {"603", "DZ", "+213", "阿爾及利亞", "Algeria"},
    {"740", "EC", "+593", "厄瓜多", "Ecuador"},
    {"248", "EE", "+372", "愛沙尼亞", "Estonia"},
    {"602", "EG", "+20", "埃及", "Egypt"},
    {"---", "EH", "+210", "西撒哈拉", "Western Sahara"},
    {"657", "ER", "+291", "厄利垂亞", "Eritrea"},
    {"214", "ES", "+34", "西班牙", "Spain"},
    {"636", "ET", "+251", "衣索比亞", "Ethiopia"},
    {"244", "FI", "+358", "芬蘭", "Finland"},
    {"542", "FJ", "+679", "斐濟", "Fiji"},
    {"750", "FK", "+500", "福克蘭群島 (英國)", "Falkland Islands"},
    {"550", "FM", "+691", "密克羅尼西亞", "Micronesia"},
    {"288", "FO", "+298", "法羅群島 (丹麥)", "Faroe Islands"},
    {"208", "FR", "+33", "法國", "France"},
    {"628", "GA", "+241", "加彭", "Gabon"},
    {"235", "GB", "+44", "英國", "United Kingdom"},
    {"234", "GB", "+44", "英國", "United Kingdom"},
    {"352", "GD", "+1473", "格瑞那達", "Grenada"},
    {"282", "GE", "+995", "喬治亞", "Georgia"},
    {"742", "GF", "+594", "法屬圭亞那", "French Guiana"},
    {"---", "GG", "+1481", "根西岛", "Guernsey"},
    {"620", "GH", "+233", "迦納", "Ghana"},
    {"266", "GI", "+350", "直布羅陀 (英國)", "Gibraltar"},
    {"290", "GL", "+299", "格陵蘭 (丹麥)", "Greenland"},
    {"607", "GM", "+220", "甘比亞", "Gambia"},
    {"611", "GN", "+224", "幾內亞", "Guinea"},
    {"340", "GP", "+590", "瓜德羅普 (法國)", "Guadeloupe"},
    {"627", "GQ", "+240", "赤道幾內亞", "Equatorial Guinea"},
    {"202", "GR", "+30", "希臘", "Greece"},
    {"704", "GT", "+502", "瓜地馬拉", "Guatemala"},
    {"535", "GU", "+1671", "關島 (美國)", "Guam"},
    {"632", "GW", "+245", "幾內亞比索", "Guinea-Bissau"},
    {"738", "GY", "+592", "蓋亞那", "Guyana"},
    {"454", "HK", "+852", "香港", "Hong Kong"},
    {"708", "HN", "+504", "宏都拉斯", "honduras"},
    {"219", "HR", "+385", "克羅埃西亞", "Croatia"},
    {"372", "HT", "+509", "海地", "Haiti"},
    {"216", "HU", "+36", "匈牙利", "Hungary"},
    {"510", "ID", "+62", "印尼", "Indonesia"},
    {"272", "IE", "+353", "愛爾蘭", "Ireland"},
    {"425", "IL", "+972", "以色列", "Israel"},
    {"404", "IN", "+91", "印度", "India"},
    {"405", "IN", "+91", "印度", "India"},
    {"406", "IN", "+91", "印度", "India"},
    {"---", "IO", "+246", "英属印度洋领地", "British Indian Ocean Territory"},
    {"418", "IQ", "+964", "伊拉克", "Iraq"},
    {"432", "IR", "+98", "伊朗", "Iran"},
    {"274", "IS", "+354", "冰島", "Iceland"},
    {"222", "IT", "+39", "義大利", "Italy"},
    {"---", "JE", "+44", "泽西岛", "Jersey"},
    {"338", "JM", "+1876", "牙買加", "Jamaica"},
    {"416", "JO", "+962", "約旦", "Jordan"},
    {"441", "JP", "+81", "日本", "Japan"},
    {"440", "JP", "+81", "日本", "Japan"},
    {"639", "KE", "+254", "肯亞", "Kenya"},
    {"437", "KG", "+996", "吉爾吉斯", "Kyrgyzstan"},
    {"456", "KH", "+855", "柬埔寨", "Cambodia"},
    {"545", "KI", "+686", "吉里巴斯", "Kiribati"},
    {"654", "KM", "+269", "葛摩", "Comoros"},
    {"356", "KN", "+1869", "聖克里斯多福及尼維斯", "Saint Kitts and Nevis"},
    {"467", "KP", "+850", "北韓", "North Korea"},
    {"450", "KR", "+82", "南韓", "South Korea"},
    {"419", "KW", "+965", "科威特", "Kuwait"},
    {"346", "KY", "+1345", "開曼群島 (英國)", "Cayman Islands"},
    {"401", "KZ", "+7", "哈薩克", "Kazakhstan"},
    {"457", "LA", "+856", "寮國", "Laos"},
    {"415", "LB", "+961", "黎巴嫩", "Lebanon"},
    {"358", "LC", "+1758", "聖露西亞", "Saint Lucia"},
    {"295", "LI", "+423", "列支敦斯登", "Liechtenstein"},
    {"413", "LK", "+94", "斯里蘭卡", "Sri Lanka"},
    {"618", "LR", "+231", "賴比瑞亞", "Liberia"},
    {"651", "LS", "+266", "賴索托", "Lesotho"},
    {"246", "LT", "+370", "立陶宛", "Lithuania"},
    {"270", "LU", "+352", "盧森堡", "Luxembourg"},
    {"247", "LV", "+371", "拉脫維亞", "Latvia"},
    {"606", "LY", "+218", "利比亞", "Libya"},
    {"604", "MA", "+212", "摩洛哥", "Morocco"},
    {"212", "MC", "+377", "摩納哥", "Monaco"},
    {"259", "MD", "+373", "摩爾多瓦", "Moldova"},
    {"297", "ME", "+382", "蒙特內哥羅", "Montenegro"},
    {"646", "MG", "+261", "馬達加斯加", "Madagascar"},
    {"551", "MH", "+692", "馬紹爾群島", "Marshall Islands"},
    {"294", "MK", "+389", "馬其頓", "Macedonia"},
    {"610", "ML", "+223", "馬利", "Mali"},
    {"414", "MM", "+95", "緬甸", "Myanmar"},
    {"428", "MN", "+976", "蒙古", "Mongolia"},
    {"455", "MO", "+853", "澳門", "Macau"},
    {"534", "MP", "+1670", "北馬里亞納群島 (美國)", "Commonwealth of the Northern Mariana Islands"},
    {"340", "MQ", "+596", "馬提尼克 (法國)", "Martinique"},
    {"609", "MR", "+222", "茅利塔尼亞", "Mauritania"},
    {"354", "MS", "+1664", "蒙哲臘 (英國)", "Montserrat"},
    {"278", "MT", "+356", "馬爾他", "Malta"},
    {"617", "MU", "+230", "模里西斯", "Mauritius"},
    {"472", "MV", "+960", "馬爾地夫", "Maldives"},
    {"650", "MW", "+265", "馬拉威", "Malawi"},
    {"334", "MX", "+52", "墨西哥", "Mexico"},
    {"502", "MY", "+60", "馬來西亞", "Malaysia"},
    {"643", "MZ", "+258", "莫三比克", "Mozambique"},
    {"649", "NA", "+264", "納米比亞", "Namibia"},
    {"546", "NC", "+687", "新喀里多尼亞 (法國)", "New Caledonia"},
    {"614", "NE", "+227", "尼日", "Niger"},
    {"---", "NF", "+672", "诺福克岛", "Norfolk Island"},
    {"621", "NG", "+234", "奈及利亞", "Nigeria"},
    {"710", "NI", "+505", "尼加拉瓜", "Nicaragua"},
    {"204", "NL", "+31", "荷蘭", "Netherlands"},
    {"242", "NO", "+47", "挪威", "Norway"},
    {"429", "NP", "+977", "尼泊爾", "Nepal"},
    {"536", "NR", "+674", "諾魯", "Nauru"},
    {"555", "NU", "+683", "紐埃", "Niue"},
    {"530", "NZ", "+64", "紐西蘭", "New Zealand"},
    {"422", "OM", "+968", "阿曼", "Oman"},
    {"714", "PA", "+507", "巴拿馬", "Panama"},
    {"716", "PE", "+51", "秘魯", "Peru"},
    {"547", "PF", "+689", "法屬玻里尼西亞", "French Polynesia"},
    {"537", "PG", "+675", "巴布亞紐幾內亞", "Papua New Guinea"},
    {"515", "PH", "+63", "菲律賓", "Philippines"},
    {"410", "PK", "+92", "巴基斯坦", "Pakistan"},
    {"260", "PL", "+48", "波蘭", "Poland"},
    {"308", "PM", "+508", "聖皮耶與密克隆群島 (法國)", "Saint Pierre and Miquelon"},
    {"---", "PN", "+64", "皮特凯恩群岛", "Pitcairn Islands"},
    {"330", "PR", "+1787", "波多黎各 (美國)", "Puerto Rico"},
    {"425", "PS", "+970", "巴勒斯坦", "Palestinian"},
    {"268", "PT", "+351", "葡萄牙", "Portugal"},
    {"552", "PW", "+680", "帛琉", "Palau"},
    {"744", "PY", "+595", "巴拉圭", "Paraguay"},
    {"427", "QA", "+974", "卡達", "Qatar"},
    {"647", "RE", "+262", "留尼旺 (法國)", "Reunion"},
    {"226", "RO", "+40", "羅馬尼亞", "Romania"},
    {"220", "RS", "+381", "塞爾維亞", "Serbia"},
    {"250", "RU", "+7", "俄羅斯", "Russia"},
    {"635", "RW", "+250", "盧安達", "Rwanda"},
    {"420", "SA", "+966", "沙烏地阿拉伯", "Saudi Arabia"},
    {"540", "SB", "+677", "索羅門群島", "Solomon Islands"},
    {"633", "SC", "+248", "塞席爾", "Seychelles"},
    {"634", "SD", "+249", "蘇丹", "Sudan"},
    {"240", "SE", "+46", "瑞典", "Sweden"},
    {"525", "SG", "+65", "新加坡", "Singapore"},
    {"---", "SH", "+290", "圣赫勒拿", "Saint Helena"},
    {"293", "SI", "+386", "斯洛維尼亞", "Slovenia"},
    {"---", "SJ", "+47", "斯瓦尔巴和扬马延", "Svalbard and Jan Mayen"},
    {"231", "SK", "+421", "斯洛伐克", "Slovakia"},
    {"619", "SL", "+232", "獅子山", "Sierra Leone"},
    {"292", "SM", "+378", "聖馬利諾", "San Marino"},
    {"608", "SN", "+221", "塞內加爾", "Senegal"},
    {"637", "SO", "+252", "索馬利亞", "Somalia"},
    {"746", "SR", "+597", "蘇利南", "Suriname"},
    {"---", "SS", "+211", "南苏丹", "South Sudan"},
    {"626", "ST", "+239", "聖多美普林西比", "Sao Tome and Principe"},
    {"706", "SV", "+503", "薩爾瓦多", "EI Salvador"},
    {"417", "SY", "+963", "敘利亞", "Syria"},
    {"653", "SZ", "+268", "史瓦濟蘭", "Swaziland"},
    {"376", "TC", "+1649", "土克凱可群島 (英國)", "Turks and Caicos Islands"},
    {"622", "TD", "+235", "查德", "Chad"},
    {"615", "TG", "+228", "多哥", "Togo"},
    {"520", "TH", "+66", "泰國", "Thailand"},
    {"436", "TJ", "+992", "塔吉克", "Tajikistan"},
    {"---", "TK", "+690", "托克劳", "Tokelau"},
    {"514", "TL", "+670", "東帝汶", "East Timor"},
    {"438", "TM", "+993", "土庫曼", "Turkmenistan"},
    {"605", "TN", "+216", "突尼西亞", "Tunisia"},
    {"539", "TO", "+676", "東加", "Tonga"},
    {"286", "TR", "+90", "土耳其", "Turkey"},
    {"374", "TT", "+1868", "千里達及托巴哥", "Trinidad and Tobago"},
    {"---", "TV", "+688", "图瓦卢", "Tuvalu"},
    {"466", "TW", "+886", "台灣", "Taiwan"},
    {"640", "TZ", "+255", "坦尚尼亞", "Tanzania"},
    {"255", "UA", "+380", "烏克蘭", "Ukraine"},
    {"641", "UG", "+256", "烏干達", "Uganda"},
    {"310", "US", "+1", "美國", "United States"},
    {"311", "US", "+1", "美國", "United States"},
    {"312", "US", "+1", "美國", "United States"},
    {"313", "US", "+1", "美國", "United States"},
    {"314", "US", "+1", "美國", "United States"},
    {"315", "US", "+1", "美國", "United States"},
    {"316", "US", "+1", "美國", "United States"},
    {"748", "UY", "+598", "烏拉圭", "Uruguay"},
    {"434", "UZ", "+998", "烏茲別克", "Uzbekistan"},
    {"225", "VA", "+379", "梵蒂岡", "Vatican City"},
    {"360", "VC", "+1784", "聖文森及格瑞那丁", "Saint Vincent and the Grenadines"},
    {"734", "VE", "+58", "委內瑞拉", "Venezuela"},
    {"348", "VG", "+1284", "英屬維京群島", "British Virgin Islands"},
    {"332", "VI", "+1340", "美屬維京群島", "United States Virgin Islands"},
    {"452", "VN", "+84", "越南", "Vietnam"},
    {"541", "VU", "+678", "萬那杜", "Vanuatu"},
    {"543", "WF", "+681", "瓦利斯和富圖納 (法國)", "Wallis and Futuna"},
    {"549", "WS", "+685", "薩摩亞", "Samoa"},
    {"421", "YE", "+967", "葉門", "Yemen"},
    {"---", "YT", "+269", "马约特", "Mayotte"},
    {"655", "ZA", "+27", "南非", "South Africa"},
    {"645", "ZM", "+260", "尚比亞", "Zambia"},
    {"648", "ZW", "+263", "辛巴威", "Zimbabwe"},
};

namespace {

// The recognised codes by digit count, as flags indexed by the code's value.
// No code is the beginning of another except +1, which begins every
// four-digit code; the longest match wins.
struct AreaCodes {
  // The empty braces make every flag start as false, so only listed codes count. The number of
  // digits picks the array and the value is the index, so a code is tested without searching;
  // together the arrays hold 11,110 flags.
  std::array<bool, 10> one{};
  std::array<bool, 100> two{};
  std::array<bool, 1000> three{};
  std::array<bool, 10000> four{};
};

// These lists are kept apart from g_CountryCode. A code added to a table row but not here is still
// returned by the lookups, yet EraseArea leaves it on the number or, when a shorter listed code
// begins it, cuts only that part.
constexpr int kOneDigit[] = {1, 7};
// Each value must have exactly two digits, as it becomes an index into an array of 100 flags. With
// 86 listed, +861234567 loses three characters, the plus included, and 1234567 remains.
constexpr int kTwoDigits[] = {20, 27, 30, 31, 32, 33, 34, 36, 39, 40, 41, 43, 44, 45, 46,
                              47, 48, 49, 51, 52, 53, 54, 55, 56, 57, 58, 60, 61, 62, 63,
                              64, 65, 66, 81, 82, 84, 86, 90, 91, 92, 93, 94, 95, 98};
constexpr int kThreeDigits[] = {
    210, 211, 212, 213, 216, 218, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230,
    231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 248,
    249, 250, 251, 252, 253, 254, 255, 256, 257, 258, 260, 261, 262, 263, 264, 265, 266,
    267, 268, 269, 290, 291, 297, 298, 299, 350, 351, 352, 353, 354, 355, 356, 357, 358,
    359, 370, 371, 372, 373, 374, 375, 376, 377, 378, 379, 380, 381, 382, 385, 386, 387,
    389, 420, 421, 423, 500, 501, 502, 503, 504, 505, 506, 507, 508, 509, 590, 591, 592,
    593, 594, 595, 596, 597, 598, 599, 670, 672, 673, 674, 675, 676, 677, 678, 679, 680,
    681, 682, 683, 684, 685, 686, 687, 688, 689, 690, 691, 692, 850, 852, 853, 855, 856,
    880, 886, 960, 961, 962, 963, 964, 965, 966, 967, 968, 970, 971, 972, 973, 974, 975,
    976, 977, 992, 993, 994, 995, 996, 998};
// All of these begin with 1, so each would pass for +1 if it were missing here: +12425550100 gives
// 5550100 with 1242 listed, and would give 2425550100 without it.
constexpr int kFourDigits[] = {1242, 1246, 1264, 1268, 1284, 1340, 1345, 1441,
                               1473, 1481, 1649, 1664, 1670, 1671, 1758, 1767,
                               1784, 1787, 1809, 1868, 1869, 1876};

// Builds the tables at the first call and hands out the same ones afterwards. The language runs
// this initialiser once even when several threads arrive together, and the result is const, so
// readers need no lock.
const AreaCodes& Codes() {
  static const AreaCodes codes = [] {
    AreaCodes c;
    // The list value is used as the index without a range check, so a value with too many digits
    // for its list would write past the array.
    for (int v : kOneDigit) c.one[v] = true;
    for (int v : kTwoDigits) c.two[v] = true;
    for (int v : kThreeDigits) c.three[v] = true;
    for (int v : kFourDigits) c.four[v] = true;
    return c;
  }();
  return codes;
}

// Length of the dialling code at the start of `digits` (NUL-terminated), or
// 0. Reads at most four characters.
size_t MatchAreaCode(const char* digits) {
  // A leading zero, a letter, a space or the closing NUL means no code. After this test the value
  // built below has exactly n + 1 digits, so it fits the array that step n looks in: at most 9,
  // 99, 999 and 9999.
  if (digits[0] < '1' || digits[0] > '9') return 0;
  const AreaCodes& codes = Codes();
  int value = 0;
  size_t longest = 0;
  // The loop goes on after a hit and after a miss. For 1242555 it finds 1 at n = 0, misses 12 and
  // 124, and finds 1242 at n = 3, so the result is 4; for 1415555 only the 1 is found and the
  // result is 1.
  for (size_t n = 0; n < 4; ++n) {
    char ch = digits[n];
    // The NUL ends the loop here too, so text shorter than four characters is not read beyond its
    // end. In 1US the U stops it and the 1 already found stands.
    if (ch < '0' || ch > '9') break;
    value = value * 10 + (ch - '0');
    bool known = (n == 0 && codes.one[value]) || (n == 1 && codes.two[value]) ||
                 (n == 2 && codes.three[value]) || (n == 3 && codes.four[value]);
    if (known) longest = n + 1;
  }
  return longest;
}

// Looks up each row's own key through the given function and writes the rows whose area comes back
// different, with the answer at the end of the line. byMcc picks the key column and must suit the
// function passed. A run without differences leaves an empty file; a file that cannot be opened
// skips the check without a message.
void WriteMismatches(const char* fileName, std::string (*lookUp)(const char*),
                     bool byMcc) {
  FILE* file = std::fopen(fileName, "w");
  if (!file) return;
  for (const tagCountryCode& row : g_CountryCode) {
    std::string got = lookUp(byMcc ? row.mcc.c_str() : row.country.c_str());
    // A row differs when an earlier row holds the same key with another area: 425 stands first
    // with IL, so the PS row gets +972 where it has +970. Rows marked --- also land here, since
    // MCC2Area answers them with an empty string.
    if (got != row.area) {
      std::fprintf(file, "{\"%s\", \"%s\", \"%s\", \"%s\", \"%s\"}------\"%s\"\n",
                   row.mcc.c_str(), row.country.c_str(), row.area.c_str(),
                   row.name_zh.c_str(), row.name_en.c_str(), got.c_str());
    }
  }
  std::fclose(file);
}

}  // namespace

// Removes the code in place, together with the plus and whatever stands before it. Nothing changes
// without a plus or when the characters right after it start no listed code, so a space between
// plus and digits leaves the number alone. A space behind the code is not removed: +86 1234 keeps
// it in front of 1234.
void CCountryCode::EraseArea(std::string& number) {
  const char* text = number.c_str();
  const char* plus = std::strchr(text, '+');  // stops at the first NUL
  if (!plus) return;
  size_t codeLength = MatchAreaCode(plus + 1);
  if (codeLength == 0) return;
  // Counts the characters before the plus, the plus itself and the code. For 460+86CN that is 3 +
  // 1 + 2 = 6, which leaves CN.
  size_t cut = static_cast<size_t>(plus - text) + 1 + codeLength;
  // A bare code is kept whole: there is no number after it to compare.
  if (cut < number.size()) number.erase(0, cut);
}

// Expects capital letters and compares just the first two, so US and USA both give +1, while us
// and Us give an empty string. A null pointer, an empty string or a single letter gives an empty
// string too.
std::string CCountryCode::Country2Area(const char* country) {
  if (!country || country[0] < 'A' || country[0] > 'Z' || country[1] == '\0') return "";
  for (const tagCountryCode& row : g_CountryCode) {
    // Countries with several rows, such as AE with three and US with seven, carry the same area in
    // each, so the first hit is enough.
    if (row.country[0] == country[0] && row.country[1] == country[1]) return row.area;
  }
  return "";
}

// Uses the first three characters only, so a longer text such as 46001 still finds the 460 row and
// gives +86. Where two countries share a code the upper row answers: 340 gives +590 from GP, not
// +596 from MQ.
std::string CCountryCode::MCC2Area(const char* mcc) {
  // The numeric codes in the table begin with 2 to 7, so anything else is refused without a scan,
  // the --- of rows without a number included. The two NUL tests keep the three-character
  // comparison below inside the text.
  if (!mcc || mcc[0] < '2' || mcc[0] > '7' || mcc[1] == '\0' || mcc[2] == '\0') return "";
  for (const tagCountryCode& row : g_CountryCode) {
    if (row.mcc.compare(0, 3, mcc, 3) == 0) return row.area;
  }
  return "";
}

// Checks the table against the three functions and leaves country.txt, mcc.txt and area.txt in the
// current directory, replacing older ones. Nothing is returned, so the files are the result, and
// one that fails to open does not keep the others from being written.
void test_country_code() {
  WriteMismatches("country.txt", &CCountryCode::Country2Area, false);
  WriteMismatches("mcc.txt", &CCountryCode::MCC2Area, true);

  FILE* file = std::fopen("area.txt", "w");
  if (!file) return;
  for (const tagCountryCode& row : g_CountryCode) {
    // Joins the row's texts into a make-believe number such as 310+1US. The mcc tests that text
    // before the plus is dropped, and the country letters both end the digits and keep EraseArea
    // from taking the code as bare, so US remains.
    std::string joined = row.mcc + row.area + row.country;
    CCountryCode::EraseArea(joined);
    // Anything but the country letters means the area is absent from the code lists or was matched
    // at another length. If 1242 were not listed, 364+1242BS would come out as 242BS.
    if (joined != row.country) {
      std::fprintf(file, " {\"%s\", \"%s\", \"%s\", \"%s\", \"%s\"}\n", row.mcc.c_str(),
                   row.country.c_str(), row.area.c_str(), row.name_zh.c_str(),
                   row.name_en.c_str());
    }
  }
  std::fclose(file);
}
