// The user guide's sections: the product's own manual, in Arabic and English. Both languages of
// a section have the same blocks in the same order (a test checks it).

export type GuideBlock =
  | { kind: 'subheading'; text: string }
  | { kind: 'para'; text: string }
  | { kind: 'note'; text: string }
  | { kind: 'list'; items: string[] }
  | { kind: 'table'; headers: string[]; rows: string[][] };

export interface GuidePage {
  title: string;
  blocks: GuideBlock[];
}

export interface GuideSection {
  id: string;
  // SVG path data in a 24-unit box.
  icon: string;
  ar: GuidePage;
  en: GuidePage;
}

const sub = (text: string): GuideBlock => ({ kind: 'subheading', text });
const para = (text: string): GuideBlock => ({ kind: 'para', text });
const note = (text: string): GuideBlock => ({ kind: 'note', text });
const list = (...items: string[]): GuideBlock => ({ kind: 'list', items });
const table = (headers: string[], rows: string[][]): GuideBlock => ({ kind: 'table', headers, rows });

export const GUIDE_SECTIONS: GuideSection[] = [
  {
    id: 'start',
    icon: 'M5 3h10l4 4v14H5z M14 3v5h5 M8 12h8 M8 16h6',
    en: {
      title: 'Getting Started',
      blocks: [
        para(
          'Varno Novels is a desktop application for writing novels paragraph by paragraph, in Arabic or English, with an AI assistant that runs on your own computer. Everything you write is kept on this computer, in the data folder $XDG_DATA_HOME/VarnoNovels, or ~/.local/share/VarnoNovels when XDG_DATA_HOME is not set.',
        ),
        para('Your novels are listed in the sidebar. The list shows the novels of the interface language, the newest first.'),
        table(
          ['Action', 'Method'],
          [
            ['Create a novel', 'Press "+ New novel", type the title and press Enter.'],
            ['Rename a novel', 'Hover over the novel and press ✎, or double-click it; Enter saves, Escape cancels.'],
            ['Delete a novel', 'Hover over the novel, press ✕ and confirm with ✓.'],
            ['Switch novels', 'Click another novel in the sidebar; "My novels" closes the open novel.'],
          ],
        ),
        note(
          'Fill in the novel\'s data (characters, events, places and the other sections) before you write: the assistant reads it with every request.',
        ),
      ],
    },
    ar: {
      title: 'البدء',
      blocks: [
        para(
          'روايات فارنو تطبيق مكتبي لكتابة الروايات فقرةً فقرةً، بالعربية أو الإنجليزية، مع مساعد ذكاء اصطناعي يعمل على حاسوبك نفسه. كل ما تكتبه يُحفظ على هذا الحاسوب في مجلد البيانات $XDG_DATA_HOME/VarnoNovels، أو ~/.local/share/VarnoNovels إذا لم يكن المتغير XDG_DATA_HOME معرَّفاً.',
        ),
        para('تظهر رواياتك في الشريط الجانبي. تعرض القائمة روايات لغة الواجهة، الأحدث أولاً.'),
        table(
          ['الإجراء', 'الطريقة'],
          [
            ['إنشاء رواية', 'اضغط «+ رواية جديدة» واكتب العنوان ثم اضغط Enter.'],
            ['إعادة تسمية رواية', 'مرّر المؤشر فوق الرواية واضغط ✎، أو انقر عليها نقراً مزدوجاً؛ Enter للحفظ وEscape للإلغاء.'],
            ['حذف رواية', 'مرّر المؤشر فوق الرواية واضغط ✕ ثم أكّد بـ ✓.'],
            ['التبديل بين الروايات', 'انقر رواية أخرى في الشريط الجانبي؛ زر «رواياتي» يغلق الرواية المفتوحة.'],
          ],
        ),
        note('املأ بيانات الرواية (الشخصيات والأحداث والأماكن وسائر الأقسام) قبل الكتابة: يقرؤها المساعد مع كل طلب.'),
      ],
    },
  },
  {
    id: 'tools',
    icon: 'M14.7 6.3a4 4 0 0 0-5.4 5.4L3 18l3 3 6.3-6.3a4 4 0 0 0 5.4-5.4l-2.5 2.5-2.4-.6-.6-2.4z',
    en: {
      title: 'Tools',
      blocks: [
        sub('Sidebar Icons'),
        list(
          'Theme: switches between the light, dark and brown themes; the icon shows the current one.',
          'Language: switches the interface between Arabic and English and closes the open novel.',
          'About (ⓘ): the application\'s version, contact and supported models.',
          'Guide (?): opens this guide.',
        ),
        para(
          'While a novel is open, a right-click in the page opens a menu of the pages Chapters, Search, Repetition, Trace, Critique, Novel data, Export and Import.',
        ),
        sub('Zoom and Search'),
        table(
          ['Action', 'Keyboard', 'Touchpad'],
          [
            ['Zoom in', 'Ctrl + +', 'Ctrl + scroll up'],
            ['Zoom out', 'Ctrl + -', 'Ctrl + scroll down'],
            ['Reset zoom', 'Ctrl + 0', '-'],
            ['Find in page', 'Ctrl + F', '-'],
          ],
        ),
        para('Ctrl + F opens the find bar; Enter moves to the next match and Escape closes the bar.'),
      ],
    },
    ar: {
      title: 'الأدوات',
      blocks: [
        sub('أيقونات الشريط الجانبي'),
        list(
          'السمة: تبدّل بين الوضع الفاتح والليلي والبني؛ تُظهر الأيقونة الوضع الحالي.',
          'اللغة: تبدّل الواجهة بين العربية والإنجليزية وتغلق الرواية المفتوحة.',
          'حول (ⓘ): إصدار التطبيق ووسيلة التواصل والنماذج المدعومة.',
          'الدليل (؟): يفتح هذا الدليل.',
        ),
        para(
          'عندما تكون رواية مفتوحة، يفتح النقر بالزر الأيمن في الصفحة قائمةً بالصفحات: الفصول، بحث، التكرار، التتبّع، النقد، بيانات الرواية، تصدير، استيراد.',
        ),
        sub('التكبير والتصغير والبحث'),
        table(
          ['الإجراء', 'لوحة المفاتيح', 'لوحة اللمس'],
          [
            ['تكبير', 'Ctrl + +', 'Ctrl + التمرير لأعلى'],
            ['تصغير', 'Ctrl + -', 'Ctrl + التمرير لأسفل'],
            ['إعادة الحجم', 'Ctrl + 0', '-'],
            ['البحث في الصفحة', 'Ctrl + F', '-'],
          ],
        ),
        para('يفتح Ctrl + F شريط البحث؛ ينتقل Enter إلى التطابق التالي ويغلق Escape الشريط.'),
      ],
    },
  },
  {
    id: 'chapters',
    icon: 'M4 5h16 M4 10h16 M4 15h10 M4 20h7',
    en: {
      title: 'Chapters',
      blocks: [
        para(
          'The chapters page lists the open novel\'s chapters with their numbers, titles, paragraph and word counts. Press "+ New chapter" to add one (up to 100 per novel), ✎ to rename, ✕ to delete, and drag a chapter by its handle to change the order. Click a chapter to open its paragraphs.',
        ),
        sub('Paragraphs'),
        list(
          'Add: write in the box under the last paragraph and save.',
          'Edit: press "✎ Edit" on the paragraph, change the text and save.',
          'Move: drag a paragraph to a new place in the chapter.',
          'Delete: press 🗑 on the paragraph and confirm with ✓.',
          'Copy: copies the paragraph\'s text to the clipboard.',
          'Restore a version: the "Versions" panel of the edit page lists earlier texts of the paragraph; restoring one puts it in the box, and saving makes it the current text.',
        ),
        note(
          'Ctrl+Enter saves the paragraph you are writing. A paragraph holds at most 300 words and a chapter at most 200 paragraphs, for a total of 60,000 words per chapter.',
        ),
        sub('Paragraph Formatting'),
        para(
          'The reading toolbar sets the text size, bold, alignment, the text colour, the line height (1.5 — 1.8 — 2.1 — 2.5 — 3.0) and the font of the paragraphs. These settings are kept on this computer.',
        ),
        sub('AI Model Actions on Paragraphs'),
        table(
          ['Action', 'Condition', 'Description'],
          [
            ['Suggest opening paragraph', 'Chapter 1 has no paragraphs and the novel has data', 'Proposes an opening paragraph from the novel\'s data.'],
            ['Suggest chapter opening', 'A later chapter has no paragraphs and the chapter before it has', 'Proposes the first paragraph of the chapter.'],
            ['Suggest new paragraph', 'The chapter has paragraphs', 'Proposes the paragraph that follows the last one.'],
            ['Rephrase', 'A paragraph', 'Rewrites the paragraph in other words.'],
            ['Critical Notes', 'A paragraph', 'Gives observations on the paragraph, which you can save as a critique.'],
          ],
        ),
        note('The assistant\'s actions need a loaded model (see Models).'),
        sub('Edit Paragraph'),
        list(
          'The edit page shows the paragraph in a larger box, with the matches of a search or of repeated phrases highlighted; the "Focus mode" button turns focus mode on and off.',
          'Save keeps the new text; leaving with unsaved changes asks first.',
          'An edit keeps at most the last two previous versions of the paragraph.',
        ),
      ],
    },
    ar: {
      title: 'الفصول',
      blocks: [
        para(
          'تعرض صفحة الفصول فصول الرواية المفتوحة بأرقامها وعناوينها وعدد فقراتها وكلماتها. اضغط «+ فصل جديد» لإضافة فصل (حتى 100 فصل في الرواية)، و✎ لإعادة التسمية، و✕ للحذف، واسحب الفصل من مقبضه لتغيير الترتيب. انقر الفصل لفتح فقراته.',
        ),
        sub('الفقرات'),
        list(
          'الإضافة: اكتب في المربع تحت آخر فقرة واحفظ.',
          'التعديل: اضغط «✎ تعديل» على الفقرة وغيّر النص واحفظ.',
          'النقل: اسحب الفقرة إلى مكان جديد في الفصل.',
          'الحذف: اضغط 🗑 على الفقرة وأكّد بـ ✓.',
          'النسخ: ينسخ نص الفقرة إلى الحافظة.',
          'استعادة نسخة: تعرض لوحة «النسخ السابقة» في صفحة التعديل نصوص الفقرة السابقة؛ استعادة إحداها تضعها في المربع، والحفظ يجعلها النص الحالي.',
        ),
        note(
          'يحفظ Ctrl+Enter الفقرة التي تكتبها. تتسع الفقرة لـ 300 كلمة على الأكثر والفصل لـ 200 فقرة على الأكثر، أي 60,000 كلمة في الفصل.',
        ),
        sub('تنسيق الفقرات'),
        para(
          'يضبط شريط القراءة حجم النص والخط العريض والمحاذاة ولون النص وتباعد الأسطر (1.5 — 1.8 — 2.1 — 2.5 — 3.0) وخط الفقرات. تُحفظ هذه الإعدادات على هذا الحاسوب.',
        ),
        sub('إجراءات نموذج الذكاء الاصطناعي على الفقرات'),
        table(
          ['الإجراء', 'الشرط', 'الوصف'],
          [
            ['اقترح بداية الرواية', 'الفصل الأول بلا فقرات وللرواية بيانات', 'يقترح فقرة افتتاحية من بيانات الرواية.'],
            ['اقترح بداية الفصل', 'فصل لاحق بلا فقرات، وفي الفصل الذي قبله فقرات', 'يقترح الفقرة الأولى من الفصل.'],
            ['اقترح فقرة جديدة', 'في الفصل فقرات', 'يقترح الفقرة التي تلي آخر فقرة.'],
            ['إعادة الصياغة', 'فقرة', 'يعيد كتابة الفقرة بكلمات أخرى.'],
            ['ملاحظات نقدية', 'فقرة', 'يقدّم ملاحظات على الفقرة، ويمكنك حفظها نقداً.'],
          ],
        ),
        note('تحتاج إجراءات المساعد إلى نموذج محمَّل (انظر النماذج).'),
        sub('تعديل الفقرة'),
        list(
          'تعرض صفحة التعديل الفقرة في مربع أكبر، مع تمييز مطابقات البحث أو العبارات المكررة؛ ويشغّل زر «وضع التركيز» وضع التركيز ويطفئه.',
          'الحفظ يُبقي النص الجديد؛ والمغادرة مع تغييرات غير محفوظة تسألك أولاً.',
          'يحتفظ التعديل بآخر نسختين سابقتين من الفقرة على الأكثر.',
        ),
      ],
    },
  },
  {
    id: 'search',
    icon: 'M10.5 4a6.5 6.5 0 1 0 0 13a6.5 6.5 0 1 0 0-13 M15.5 15.5L21 21',
    en: {
      title: 'Search',
      blocks: [
        para('The search page has four tabs: Search, Data, Critique and Chats.'),
        sub('Search'),
        para(
          'Finds the paragraphs of the open novel that contain all the words of the query, in any order. Case-insensitive in English; ignores diacritics in Arabic. A query needs at least 2 characters.',
        ),
        sub('Data'),
        para(
          'The novel\'s data is what the assistant knows about the novel, in 16 sections such as characters, events, places and relationships. Each entry has a section, a title and content.',
        ),
        table(
          ['Section', 'Title', 'Content'],
          [
            ['Characters', 'Salma', 'A young teacher who returns to her village after ten years.'],
            ['Places', 'The old harbour', 'Where the fishermen meet at dawn.'],
          ],
        ),
        list('Add an entry with "Add record": its section, title and content.', 'Click an entry\'s row to edit it; ✕ deletes it.', 'Search the entries by their text.'),
        note('Minimum content: 3 words. Maximum: 150 words.'),
        para(
          'The red "Initialize data" button prepares the assistant\'s memory of the novel\'s data; it shows again after you change the data.',
        ),
        sub('Critique'),
        para('Lists the saved critiques of the novel, its chapters and paragraphs; tick "Skip" to leave one out of exports and chat sources, delete it, or click it to read it in a side panel.'),
        sub('Chats'),
        para('Lists the messages of the novel\'s conversations with the assistant, with a search field.'),
      ],
    },
    ar: {
      title: 'البحث',
      blocks: [
        para('لصفحة البحث أربعة تبويبات: بحث، وبيانات، ونقد، ومحادثات.'),
        sub('بحث'),
        para(
          'يجد فقرات الرواية المفتوحة التي تحوي كل كلمات الاستعلام، بأي ترتيب. لا يفرّق بين الأحرف الكبيرة والصغيرة في الإنجليزية ويتجاهل التشكيل في العربية. يحتاج الاستعلام إلى حرفين على الأقل.',
        ),
        sub('بيانات'),
        para(
          'بيانات الرواية هي ما يعرفه المساعد عن الرواية، في 16 قسماً مثل الشخصيات والأحداث والأماكن والعلاقات. لكل مدخل قسم وعنوان ومحتوى.',
        ),
        table(
          ['القسم', 'العنوان', 'المحتوى'],
          [
            ['شخصيات', 'سلمى', 'معلمة شابة تعود إلى قريتها بعد عشر سنوات.'],
            ['أماكن', 'الميناء القديم', 'حيث يلتقي الصيادون عند الفجر.'],
          ],
        ),
        list('أضف مدخلاً بزر «إضافة سجل»: قسمه وعنوانه ومحتواه.', 'انقر صفّ المدخل لتعديله؛ و✕ يحذفه.', 'ابحث في المدخلات بنصّها.'),
        note('الحد الأدنى للمحتوى: 3 كلمات. الحد الأقصى: 150 كلمة.'),
        para('يجهّز زر «تهيئة البيانات» الأحمر ذاكرة المساعد لبيانات الرواية؛ ويظهر مجدداً بعد تغيير البيانات.'),
        sub('نقد'),
        para('يعرض النقد المحفوظ للرواية وفصولها وفقراتها؛ حدّد «تجاوز» لأحدها فيُستبعد من التصدير ومن مصادر المحادثة، أو احذفه، أو انقره لتقرأه في لوحة جانبية.'),
        sub('محادثات'),
        para('يعرض رسائل محادثات الرواية مع المساعد، مع حقل بحث.'),
      ],
    },
  },
  {
    id: 'repetition',
    icon: 'M4 8h12l-3-3 M20 16H8l3 3 M16 8l-3 3 M8 16l3-3',
    en: {
      title: 'Repetition',
      blocks: [
        para(
          'Shows the single words repeated 5 or more times and the two- or three-word phrases repeated 2 or more times in the open novel. Click a phrase to list the paragraphs that hold it, marked; click a paragraph to edit it.',
        ),
        sub('Linguistic Repetition'),
        list('Unigrams: single words.', 'Bigrams: phrases of two words.', 'Trigrams: phrases of three words.'),
        sub('Branching'),
        para('Shows the words that are followed by two or more different words, with the share of each follower, so you can see the turns of phrase you lean on.'),
        note('The results are computed when the page first opens; after you edit paragraphs the ↺ Refresh button turns red: press it to compute them again.'),
      ],
    },
    ar: {
      title: 'التكرار',
      blocks: [
        para(
          'يعرض الكلمات المفردة المكررة 5 مرات أو أكثر والعبارات من كلمتين أو ثلاث المكررة مرتين أو أكثر في الرواية المفتوحة. انقر عبارة لعرض الفقرات التي تحويها مع تمييزها؛ وانقر فقرة لتعديلها.',
        ),
        sub('التكرار اللغوي'),
        list('الأحادية: كلمات مفردة.', 'الثنائية: عبارات من كلمتين.', 'الثلاثية: عبارات من ثلاث كلمات.'),
        sub('التشجر'),
        para('يعرض الكلمات التي تتبعها كلمتان مختلفتان أو أكثر، مع نسبة كل كلمة تالية، لترى التراكيب التي تعتمد عليها.'),
        note('تُحسب النتائج عند أول فتح للصفحة؛ بعد تعديل الفقرات يصير زر ↺ تحديث أحمر: اضغطه لحسابها من جديد.'),
      ],
    },
  },
  {
    id: 'trace',
    icon: 'M3 20h18 M5 16l4-6 4 3 6-8',
    en: {
      title: 'Trace',
      blocks: [
        para('The trace page follows five measures of the novel\'s style chapter by chapter and paragraph by paragraph; each value falls in one of five coloured levels.'),
        sub('Styles'),
        para('The narrative person: the share of first-, second- and third-person markers in each chapter.'),
        sub('Pacing'),
        para('The average sentence length of each chapter and paragraph, showing where the story speeds up or slows down.'),
        sub('Variety'),
        para('Lexical diversity measured by MATTR: how varied the words are, per chapter and paragraph.'),
        sub('Focus'),
        para('The word that sets each paragraph apart, by TF-IDF, and how strongly it stands out.'),
        sub('Drift'),
        para('How far the word frequencies drift from Zipf\'s law.'),
        sub('Model Opinion'),
        para('The assistant reads a summary of the measure on show and gives its opinion, which you can keep as a critique.'),
        note('Very short paragraphs may be excluded from some measures.'),
      ],
    },
    ar: {
      title: 'التتبّع',
      blocks: [
        para('تتابع صفحة التتبّع خمسة مقاييس لأسلوب الرواية فصلاً فصلاً وفقرةً فقرةً؛ ويقع كل قياس في أحد خمسة مستويات ملوّنة.'),
        sub('الأساليب'),
        para('ضمير السرد: نسبة علامات المتكلم والمخاطب والغائب في كل فصل.'),
        sub('الإيقاع'),
        para('متوسط طول الجملة في كل فصل وفقرة، ويُظهر أين تتسارع القصة وأين تتباطأ.'),
        sub('التنوع'),
        para('التنوع المعجمي بمقياس MATTR: مدى تنوّع الكلمات في كل فصل وفقرة.'),
        sub('التمركز'),
        para('الكلمة التي تميّز كل فقرة، بمقياس TF-IDF، ومدى بروزها.'),
        sub('الانحراف'),
        para('مدى ابتعاد تكرارات الكلمات عن قانون Zipf.'),
        sub('رأي النموذج'),
        para('يقرأ المساعد ملخص المقياس المعروض ويعطي رأيه، ويمكنك حفظه نقداً.'),
        note('قد تُستبعد الفقرات القصيرة جداً من بعض المقاييس.'),
      ],
    },
  },
  {
    id: 'critique',
    icon: 'M4 4h16v12H8l-4 4z M8 8h8 M8 12h5',
    en: {
      title: 'Critique',
      blocks: [
        sub('Novel Critique'),
        para('The assistant critiques the whole novel against one of 10 predefined criteria or a custom criterion that you write.'),
        sub('Chapter Critique'),
        para('The same for one chapter; the chapter needs at least 3 paragraphs.'),
        sub('Data Critique'),
        para('The assistant critiques the structure of the novel\'s data, proposes a roadmap for the novel, or reads the paragraphs against the data.'),
        sub('Novel and Chapter Critique Phases'),
        para(
          'The assistant first writes one observation per group of paragraphs; for the whole novel it then condenses the observations of each chapter; finally it writes one evaluation from them. Each step appears in its own card as it is written. While a critique runs, navigation is locked.',
        ),
        sub('Final Evaluation'),
        list('Overall impression.', 'Strengths.', 'Weaknesses.', 'Points for improvement.', 'Conclusion.'),
        sub('Actions on Observations and Evaluation'),
        list('Copy an observation or the evaluation.', 'Save them as critiques of the novel or chapter.', 'In the Critique tab of the search page, tick "Skip" to leave a critique out of exports and chat sources, or delete it.'),
      ],
    },
    ar: {
      title: 'النقد',
      blocks: [
        sub('نقد الرواية'),
        para('ينقد المساعد الرواية كاملة وفق أحد 10 معايير معرَّفة مسبقاً أو معيار مخصص تكتبه.'),
        sub('نقد الفصل'),
        para('مثله لفصل واحد؛ ويحتاج الفصل إلى 3 فقرات على الأقل.'),
        sub('نقد البيانات'),
        para('ينقد المساعد بنية بيانات الرواية، أو يقترح خطة لمسار الرواية، أو يقرأ الفقرات في ضوء البيانات.'),
        sub('مراحل نقد الرواية والفصل'),
        para('يكتب المساعد أولاً ملاحظة لكل مجموعة من الفقرات؛ ثم يستخلص ملاحظات كل فصل عند نقد الرواية كاملة؛ ثم يكتب منها تقييماً واحداً. تظهر كل خطوة في بطاقتها أثناء كتابتها. وأثناء النقد يُقفل التنقل.'),
        sub('التقييم النهائي'),
        list('الانطباع العام.', 'نقاط القوة.', 'نقاط الضعف.', 'نقاط للتحسين.', 'الخلاصة.'),
        sub('إجراءات على الملاحظات والتقييم'),
        list('انسخ ملاحظة أو التقييم.', 'احفظها نقداً للرواية أو الفصل.', 'في تبويب نقد في صفحة البحث، حدّد «تجاوز» لنقدٍ فيُستبعد من التصدير ومن مصادر المحادثة، أو احذفه.'),
      ],
    },
  },
  {
    id: 'models',
    icon: 'M7 7h10v10H7z M10 3v4 M14 3v4 M10 17v4 M14 17v4 M3 10h4 M3 14h4 M17 10h4 M17 14h4',
    en: {
      title: 'Models',
      blocks: [
        para('The Models page has two tabs: List and Fetch. Model files are kept in the model folder inside the data folder (~/.local/share/VarnoNovels/model unless XDG_DATA_HOME is set).'),
        sub('List'),
        para(
          'Lists your model files. Choose one with its radio button and press "Activate" to load it; the loaded model is tagged "Loaded". "Deactivate" unloads it. A model must be unloaded before its file can be deleted. A partial download is marked and can be deleted. The suggested models below the list show how much model your memory allows.',
        ),
        sub('Fetch'),
        para('In the Fetch tab, press "Choose model file" and pick a .gguf file in the file dialog; it is moved into the models folder and appears in the list. A file of the same name replaces the old one, except the loaded model\'s, which must be unloaded first.'),
        sub('Supported model family'),
        para('Qwen2.5-Instruct models in GGUF format.'),
        sub('Format and size'),
        para('q4_k_m is the recommended quantisation: a good balance of quality and memory.'),
        table(
          ['Size', 'Recommended RAM', 'Note'],
          [
            ['1.5B', '8 GB', 'Light and quick.'],
            ['3B', '12 GB and above', 'Better writing; the default model.'],
          ],
        ),
        note('The assistant needs at least 7 GB of RAM, and a model file larger than half the memory is refused.'),
      ],
    },
    ar: {
      title: 'النماذج',
      blocks: [
        para('لصفحة النماذج تبويبان: قائمة وجلب. تُحفظ ملفات النماذج في المجلد model داخل مجلد البيانات (~/.local/share/VarnoNovels/model ما لم يكن XDG_DATA_HOME معرَّفاً).'),
        sub('قائمة'),
        para(
          'تعرض ملفات نماذجك. اختر أحدها بزر الاختيار واضغط «تفعيل» لتحميله؛ يُوسم النموذج المحمَّل بـ«محمَّل». «إيقاف» يفرّغه. يجب تفريغ النموذج قبل حذف ملفه. يُوسم التنزيل غير المكتمل ويمكن حذفه. تُظهر النماذج المقترحة تحت القائمة حجم النموذج الذي تسمح به ذاكرتك.',
        ),
        sub('جلب'),
        para('في تبويب جلب، اضغط «اختيار ملف النموذج» واختر ملفاً بامتداد .gguf في نافذة الملفات؛ يُنقل إلى مجلد النماذج ويظهر في القائمة. الملف الذي يحمل الاسم نفسه يحلّ محل القديم، إلا ملف النموذج المحمَّل فيجب تفريغه أولاً.'),
        sub('عائلة النماذج المدعومة'),
        para('نماذج Qwen2.5-Instruct بصيغة GGUF.'),
        sub('الصيغة والحجم'),
        para('q4_k_m هو التكميم الموصى به: توازن جيد بين الجودة والذاكرة.'),
        table(
          ['الحجم', 'الذاكرة الموصى بها', 'ملاحظة'],
          [
            ['1.5B', '8 GB', 'خفيف وسريع.'],
            ['3B', '12 GB فأكثر', 'كتابة أفضل؛ النموذج الافتراضي.'],
          ],
        ),
        note('يحتاج المساعد إلى 7 جيجابايت من الذاكرة على الأقل، ويُرفض ملف النموذج الأكبر من نصف الذاكرة.'),
      ],
    },
  },
  {
    id: 'export',
    icon: 'M12 3v12 M7 10l5 5 5-5 M4 19h16',
    en: {
      title: 'Export',
      blocks: [
        sub('Export Scopes'),
        list('Novel: the whole novel.', 'Chapters: one chapter.', 'Conversations: one conversation with the assistant.'),
        sub('Export Formats'),
        list(
          'TXT: plain text in UTF-8.',
          'DOCX: a document for word processors.',
          'EPUB: an e-book, for a novel or chapter, without additional options.',
          'FB2: a FictionBook e-book, for a novel or chapter, without additional options.',
        ),
        para('A save dialog asks where to write the file; closing it cancels the export.'),
        sub('Additional Options (for Novel and Chapter)'),
        list(
          'Novel data (characters, places ...).',
          'Critique content and critical notes.',
          'Log of previous versions of edited paragraphs.',
          'Linguistic analytics (styles, pacing, variety, focus, drift).',
          'Repetition and branching.',
        ),
      ],
    },
    ar: {
      title: 'التصدير',
      blocks: [
        sub('نطاقات التصدير'),
        list('رواية: الرواية كاملة.', 'فصول: فصل واحد.', 'محادثات: محادثة واحدة مع المساعد.'),
        sub('صيغ التصدير'),
        list(
          'TXT: نص عادي بترميز UTF-8.',
          'DOCX: مستند لبرامج معالجة النصوص.',
          'EPUB: كتاب إلكتروني، لرواية أو فصل، دون خيارات إضافية.',
          'FB2: كتاب إلكتروني FictionBook، لرواية أو فصل، دون خيارات إضافية.',
        ),
        para('تسألك نافذة الحفظ أين يُكتب الملف؛ إغلاقها يلغي التصدير.'),
        sub('خيارات إضافية (للرواية والفصل)'),
        list(
          'بيانات الرواية (شخصيات، أماكن ...).',
          'محتوى النقد والملاحظات النقدية.',
          'سجل النسخ السابقة للفقرات المعدَّلة.',
          'تحليلات لغوية (أساليب، إيقاع، تنوع، تمركز، انحراف).',
          'التكرار والتشجر.',
        ),
      ],
    },
  },
  {
    id: 'import',
    icon: 'M12 15V3 M7 8l5-5 5 5 M4 19h16',
    en: {
      title: 'Import',
      blocks: [
        sub('File Format'),
        para('A novel is imported from a plain text file in UTF-8 whose lines are marked with tags:'),
        table(
          ['Tag', 'Meaning'],
          [
            ['###NOVEL', 'The novel\'s title follows on the same line.'],
            ['###CHAPTER', 'A new chapter; its title follows on the same line.'],
            ['###PARAG', 'A new paragraph; its text follows.'],
          ],
        ),
        sub('Procedure'),
        list('Open the Import page (its Novel tab).', 'Press "Choose file" and pick a .txt file.', 'Press "Import": the novel is added in the interface language and opens at its chapter list.'),
        sub('Import Novel Data File'),
        para('In the Data tab, the open novel\'s data is imported from a UTF-8 text file with these tags, in this order for each record:'),
        table(
          ['Tag', 'Meaning'],
          [
            ['###SECTION', 'The section of the record.'],
            ['###TITLE', 'The record\'s title.'],
            ['###CONTENT', 'The record\'s content.'],
          ],
        ),
      ],
    },
    ar: {
      title: 'الاستيراد',
      blocks: [
        sub('تنسيق الملف'),
        para('تُستورد الرواية من ملف نصي بترميز UTF-8 تُعلَّم أسطره بالوسوم:'),
        table(
          ['الوسم', 'المعنى'],
          [
            ['###NOVEL', 'يلي عنوانُ الرواية على السطر نفسه.'],
            ['###CHAPTER', 'فصل جديد؛ يلي عنوانه على السطر نفسه.'],
            ['###PARAG', 'فقرة جديدة؛ يليها نصها.'],
          ],
        ),
        sub('الإجراء'),
        list('افتح صفحة الاستيراد (تبويب رواية).', 'اضغط «اختيار ملف» واختر ملفاً بامتداد .txt.', 'اضغط «استيراد»: تُضاف الرواية بلغة الواجهة وتُفتح على قائمة فصولها.'),
        sub('استيراد ملف بيانات الرواية'),
        para('في تبويب بيانات، تُستورد بيانات الرواية المفتوحة من ملف نصي بترميز UTF-8 بهذه الوسوم، بهذا الترتيب لكل سجل:'),
        table(
          ['الوسم', 'المعنى'],
          [
            ['###SECTION', 'قسم السجل.'],
            ['###TITLE', 'عنوان السجل.'],
            ['###CONTENT', 'محتوى السجل.'],
          ],
        ),
      ],
    },
  },
  {
    id: 'chat',
    icon: 'M4 5h16v11H9l-5 4z M8 9h8 M8 12h6',
    en: {
      title: 'Chat',
      blocks: [
        para('With a novel open and a model loaded, the "✦ Chat" button in the header opens the chat panel beside the page.'),
        sub('Sources'),
        para('The "Sources" button beside the input adds up to 5 sources to a question, from its tabs: Search (paragraphs and conversations found by words), Stats, Novel data, Novel Chapters and Novel critique.'),
        sub('Actions on Responses'),
        list('"Copy Q&A": copies the question and the answer.', '"Delete Q&A": deletes the question and its answer.', '"Regenerate": asks for a new answer to the last question.'),
        note('Conversations are saved automatically; find them again under "Previous Chats" in the panel, and in the Chats tab of the search page.'),
      ],
    },
    ar: {
      title: 'المحادثة',
      blocks: [
        para('عندما تكون رواية مفتوحة ونموذج محمَّل، يفتح زر «✦ محادثة» في الترويسة لوحة المحادثة بجانب الصفحة.'),
        sub('المصادر'),
        para('يضيف زر «مصادر» بجانب حقل الكتابة حتى 5 مصادر إلى السؤال، من تبويباته: بحث (فقرات ومحادثات تجدها بالكلمات)، وإحصائيات، وبيانات الرواية، وفصول الرواية، ونقد الرواية.'),
        sub('إجراءات على الردود'),
        list('«نسخ السؤال والرد»: ينسخ السؤال والرد.', '«حذف السؤال والرد»: يحذف السؤال ورده.', '«إعادة التوليد»: يطلب رداً جديداً على آخر سؤال.'),
        note('تُحفظ المحادثات تلقائياً؛ تجدها مجدداً تحت «المحادثات السابقة» في اللوحة، وفي تبويب محادثات في صفحة البحث.'),
      ],
    },
  },
];
