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
          'Fill in the novel\'s data (characters, places, plot and the other sections) before you write: the assistant reads it with every request.',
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
        note('املأ بيانات الرواية (الشخصيات والأماكن والحبكة وسائر الأقسام) قبل الكتابة: يقرؤها المساعد مع كل طلب.'),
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
          'While a novel is open, a right-click in the page opens a menu with the chapters, search, repetition, trace, critique, data, export and import pages.',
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
          'عندما تكون رواية مفتوحة، يفتح النقر بالزر الأيمن في الصفحة قائمةً بصفحات الفصول والبحث والتكرار والتتبّع والنقد والبيانات والتصدير والاستيراد.',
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
          'Edit: open the paragraph\'s edit page, change the text and save.',
          'Move: drag a paragraph to a new place in the chapter.',
          'Delete: press ✕ on the paragraph and confirm.',
          'Copy: copies the paragraph\'s text to the clipboard.',
          'Restore a version: the versions panel lists earlier texts of the paragraph; restoring one makes it the current text.',
        ),
        note(
          'Ctrl+Enter saves the paragraph you are writing. A paragraph holds at most 300 words and a chapter at most 200 paragraphs, for a total of 60,000 words per chapter.',
        ),
        sub('Paragraph Formatting'),
        para(
          'The reading toolbar sets the text size, bold, alignment, the line height (1.5 — 1.8 — 2.1 — 2.5 — 3.0) and the font of the paragraphs. These settings are kept on this computer.',
        ),
        sub('AI Model Actions on Paragraphs'),
        table(
          ['Action', 'Condition', 'Description'],
          [
            ['Suggest novel opening', 'An empty novel', 'Proposes an opening paragraph from the novel\'s data.'],
            ['Suggest chapter opening', 'An empty chapter', 'Proposes the first paragraph of the chapter.'],
            ['Suggest next', 'At least one paragraph', 'Proposes the paragraph that follows.'],
            ['Rephrase', 'A paragraph', 'Rewrites the paragraph in other words.'],
            ['Critique', 'A paragraph', 'Gives observations on the paragraph.'],
          ],
        ),
        note('The assistant\'s actions need a loaded model (see Models).'),
        sub('Edit Paragraph'),
        list(
          'The edit page shows the paragraph in a larger box, with the chapter\'s other paragraphs for context.',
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
          'التعديل: افتح صفحة تعديل الفقرة وغيّر النص واحفظ.',
          'النقل: اسحب الفقرة إلى مكان جديد في الفصل.',
          'الحذف: اضغط ✕ على الفقرة وأكّد.',
          'النسخ: ينسخ نص الفقرة إلى الحافظة.',
          'استعادة نسخة: تعرض لوحة النسخ نصوص الفقرة السابقة؛ استعادة إحداها تجعلها النص الحالي.',
        ),
        note(
          'يحفظ Ctrl+Enter الفقرة التي تكتبها. تتسع الفقرة لـ 300 كلمة على الأكثر والفصل لـ 200 فقرة على الأكثر، أي 60,000 كلمة في الفصل.',
        ),
        sub('تنسيق الفقرات'),
        para(
          'يضبط شريط القراءة حجم النص والخط العريض والمحاذاة وتباعد الأسطر (1.5 — 1.8 — 2.1 — 2.5 — 3.0) وخط الفقرات. تُحفظ هذه الإعدادات على هذا الحاسوب.',
        ),
        sub('إجراءات نموذج الذكاء الاصطناعي على الفقرات'),
        table(
          ['الإجراء', 'الشرط', 'الوصف'],
          [
            ['اقتراح افتتاحية الرواية', 'رواية فارغة', 'يقترح فقرة افتتاحية من بيانات الرواية.'],
            ['اقتراح افتتاحية الفصل', 'فصل فارغ', 'يقترح الفقرة الأولى من الفصل.'],
            ['اقتراح التالي', 'فقرة واحدة على الأقل', 'يقترح الفقرة التي تليها.'],
            ['إعادة الصياغة', 'فقرة', 'يعيد كتابة الفقرة بكلمات أخرى.'],
            ['النقد', 'فقرة', 'يقدّم ملاحظات على الفقرة.'],
          ],
        ),
        note('تحتاج إجراءات المساعد إلى نموذج محمَّل (انظر النماذج).'),
        sub('تعديل الفقرة'),
        list(
          'تعرض صفحة التعديل الفقرة في مربع أكبر، مع فقرات الفصل الأخرى للسياق.',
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
          'Finds the paragraphs that contain all the words of the query, in any order, in the open novel or in all novels. Case-insensitive in English; ignores diacritics in Arabic. A query needs at least 2 characters.',
        ),
        sub('Data'),
        para(
          'The novel\'s data is what the assistant knows about the novel, in 16 sections such as characters, places, timeline and plot. Each entry has a section, a title and content.',
        ),
        table(
          ['Section', 'Title', 'Content'],
          [
            ['Characters', 'Salma', 'A young teacher who returns to her village after ten years.'],
            ['Places', 'The old harbour', 'Where the fishermen meet at dawn.'],
          ],
        ),
        list('Add an entry with its section, title and content.', 'Edit or delete an entry from its row.', 'Search the entries by their text.'),
        note('Minimum content: 3 words. Maximum: 150 words.'),
        para(
          'The red Initialize Data button prepares the assistant\'s memory of the novel\'s data; press it again after you change the data.',
        ),
        sub('Critique'),
        para('Lists the saved critiques of the novel, its chapters and paragraphs, with a search field.'),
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
          'يجد الفقرات التي تحوي كل كلمات الاستعلام، بأي ترتيب، في الرواية المفتوحة أو في كل الروايات. لا يفرّق بين الأحرف الكبيرة والصغيرة في الإنجليزية ويتجاهل التشكيل في العربية. يحتاج الاستعلام إلى حرفين على الأقل.',
        ),
        sub('بيانات'),
        para(
          'بيانات الرواية هي ما يعرفه المساعد عن الرواية، في 16 قسماً مثل الشخصيات والأماكن والتسلسل الزمني والحبكة. لكل مدخل قسم وعنوان ومحتوى.',
        ),
        table(
          ['القسم', 'العنوان', 'المحتوى'],
          [
            ['الشخصيات', 'سلمى', 'معلمة شابة تعود إلى قريتها بعد عشر سنوات.'],
            ['الأماكن', 'الميناء القديم', 'حيث يلتقي الصيادون عند الفجر.'],
          ],
        ),
        list('أضف مدخلاً بقسمه وعنوانه ومحتواه.', 'عدّل مدخلاً أو احذفه من صفّه.', 'ابحث في المدخلات بنصّها.'),
        note('الحد الأدنى للمحتوى: 3 كلمات. الحد الأقصى: 150 كلمة.'),
        para('يجهّز زر «تهيئة البيانات» الأحمر ذاكرة المساعد لبيانات الرواية؛ اضغطه مجدداً بعد تغيير البيانات.'),
        sub('نقد'),
        para('يعرض النقد المحفوظ للرواية وفصولها وفقراتها، مع حقل بحث.'),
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
          'Shows the single words repeated 5 or more times and the two- or three-word phrases repeated 2 or more times in the open novel or chapter. Click a phrase to list the paragraphs that hold it, marked.',
        ),
        sub('Linguistic Repetition'),
        list('Unigrams: single words.', 'Bigrams: phrases of two words.', 'Trigrams: phrases of three words.'),
        sub('Branching'),
        para('Shows the words that most often follow a repeated word, so you can see the turns of phrase you lean on.'),
        note('The results are computed when the page opens; after editing, refresh them with the refresh button.'),
      ],
    },
    ar: {
      title: 'التكرار',
      blocks: [
        para(
          'يعرض الكلمات المفردة المكررة 5 مرات أو أكثر والعبارات من كلمتين أو ثلاث المكررة مرتين أو أكثر في الرواية أو الفصل المفتوح. انقر عبارة لعرض الفقرات التي تحويها مع تمييزها.',
        ),
        sub('التكرار اللغوي'),
        list('الأحادية: كلمات مفردة.', 'الثنائية: عبارات من كلمتين.', 'الثلاثية: عبارات من ثلاث كلمات.'),
        sub('التشجر'),
        para('يعرض الكلمات التي تتبع الكلمة المكررة في الغالب، لترى التراكيب التي تعتمد عليها.'),
        note('تُحسب النتائج عند فتح الصفحة؛ بعد التعديل حدّثها بزر التحديث.'),
      ],
    },
  },
  {
    id: 'trace',
    icon: 'M3 20h18 M5 16l4-6 4 3 6-8',
    en: {
      title: 'Trace',
      blocks: [
        para('The trace page follows measures of the text across the novel\'s chapters and paragraphs.'),
        sub('Styles'),
        para('The share of narration, dialogue and description, and the narrative person, per chapter.'),
        sub('Pacing'),
        para('The length of sentences and paragraphs, showing where the story speeds up or slows down.'),
        sub('Variety'),
        para('Lexical diversity measured by MATTR: how varied the words are, per chapter and paragraph.'),
        sub('Focus'),
        para('The words that set each chapter apart from the others, by TF-IDF.'),
        sub('Drift'),
        para('How far each chapter\'s word frequencies drift from the expected Zipf curve.'),
        sub('Model Opinion'),
        para('The assistant reads the measures and gives its opinion on them.'),
        note('Very short paragraphs may be excluded from some measures.'),
      ],
    },
    ar: {
      title: 'التتبّع',
      blocks: [
        para('تتابع صفحة التتبّع مقاييس النص عبر فصول الرواية وفقراتها.'),
        sub('الأساليب'),
        para('نسبة السرد والحوار والوصف، وضمير السرد، في كل فصل.'),
        sub('الإيقاع'),
        para('طول الجمل والفقرات، ويُظهر أين تتسارع القصة وأين تتباطأ.'),
        sub('التنوع'),
        para('التنوع المعجمي بمقياس MATTR: مدى تنوّع الكلمات في كل فصل وفقرة.'),
        sub('التمركز'),
        para('الكلمات التي تميّز كل فصل عن غيره، بمقياس TF-IDF.'),
        sub('الانحراف'),
        para('مدى ابتعاد تكرارات كلمات كل فصل عن منحنى Zipf المتوقع.'),
        sub('رأي النموذج'),
        para('يقرأ المساعد المقاييس ويعطي رأيه فيها.'),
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
        para('The assistant checks the novel\'s data for gaps and contradictions.'),
        sub('Novel and Chapter Critique Phases'),
        para(
          'The critique reads the text in parts and writes observations on each, then gathers them into a final evaluation. While a critique runs, the other pages and novels are locked.',
        ),
        sub('Final Evaluation'),
        list('Overall impression.', 'Strengths.', 'Weaknesses.', 'Points for improvement.', 'Conclusion.'),
        sub('Actions on Observations and Evaluation'),
        list('Copy an observation or the evaluation.', 'Skip an observation you do not need.', 'Delete a saved critique.', 'Export the critiques with the novel.'),
      ],
    },
    ar: {
      title: 'النقد',
      blocks: [
        sub('نقد الرواية'),
        para('ينقد المساعد الرواية كاملة وفق أحد 10 معايير معرَّفة مسبقاً أو معيار خاص تكتبه.'),
        sub('نقد الفصل'),
        para('مثله لفصل واحد؛ ويحتاج الفصل إلى 3 فقرات على الأقل.'),
        sub('نقد البيانات'),
        para('يفحص المساعد بيانات الرواية بحثاً عن النواقص والتناقضات.'),
        sub('مراحل نقد الرواية والفصل'),
        para('يقرأ النقد النص أجزاءً ويكتب ملاحظات على كل جزء، ثم يجمعها في تقييم نهائي. أثناء النقد تُقفل الصفحات والروايات الأخرى.'),
        sub('التقييم النهائي'),
        list('الانطباع العام.', 'نقاط القوة.', 'نقاط الضعف.', 'نقاط للتحسين.', 'الخلاصة.'),
        sub('إجراءات على الملاحظات والتقييم'),
        list('انسخ ملاحظة أو التقييم.', 'تخطَّ ملاحظة لا تحتاجها.', 'احذف نقداً محفوظاً.', 'صدّر النقد مع الرواية.'),
      ],
    },
  },
  {
    id: 'models',
    icon: 'M7 7h10v10H7z M10 3v4 M14 3v4 M10 17v4 M14 17v4 M3 10h4 M3 14h4 M17 10h4 M17 14h4',
    en: {
      title: 'Models',
      blocks: [
        para('The Models page has two tabs: List and Fetch. Model files are kept in the folder "model" inside the data folder.'),
        sub('List'),
        para(
          'Lists your model files. Choose one with its radio button and press Activate to load it; the loaded model is tagged. Deactivate unloads it. A model must be unloaded before its file can be deleted. A partial download is marked and can be deleted. The suggested models below the list show how much model your memory allows.',
        ),
        sub('Fetch'),
        para('Choose a GGUF file on your computer; it is moved into the models folder and appears in the list.'),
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
        para('لصفحة النماذج تبويبان: القائمة والإضافة. تُحفظ ملفات النماذج في المجلد "model" داخل مجلد البيانات.'),
        sub('قائمة'),
        para(
          'تعرض ملفات نماذجك. اختر أحدها بزر الاختيار واضغط «تفعيل» لتحميله؛ يُوسم النموذج المحمَّل. «إيقاف» يفرّغه. يجب تفريغ النموذج قبل حذف ملفه. يُوسم التنزيل غير المكتمل ويمكن حذفه. تُظهر النماذج المقترحة تحت القائمة حجم النموذج الذي تسمح به ذاكرتك.',
        ),
        sub('جلب'),
        para('اختر ملف GGUF على حاسوبك؛ يُنقل إلى مجلد النماذج ويظهر في القائمة.'),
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
        list('Novel: the whole novel.', 'Chapter: one chapter.', 'Conversations: your chats with the assistant.'),
        sub('Export Formats'),
        list(
          'TXT: plain text in UTF-8.',
          'DOCX: a document for word processors.',
          'EPUB: an e-book, for a novel or chapter, without additional options.',
          'FB2: a FictionBook e-book, for a novel or chapter, without additional options.',
        ),
        para('A save dialog asks where to write the file; closing it cancels the export.'),
        sub('Additional Options (for Novel and Chapter)'),
        list('Critical notes.', 'Novel data.', 'Version log.', 'Linguistic analytics.', 'Text analytics.'),
      ],
    },
    ar: {
      title: 'التصدير',
      blocks: [
        sub('نطاقات التصدير'),
        list('الرواية: الرواية كاملة.', 'الفصل: فصل واحد.', 'المحادثات: محادثاتك مع المساعد.'),
        sub('صيغ التصدير'),
        list(
          'TXT: نص عادي بترميز UTF-8.',
          'DOCX: مستند لبرامج معالجة النصوص.',
          'EPUB: كتاب إلكتروني، لرواية أو فصل، دون خيارات إضافية.',
          'FB2: كتاب إلكتروني FictionBook، لرواية أو فصل، دون خيارات إضافية.',
        ),
        para('تسألك نافذة الحفظ أين يُكتب الملف؛ إغلاقها يلغي التصدير.'),
        sub('خيارات إضافية (للرواية والفصل)'),
        list('الملاحظات النقدية.', 'بيانات الرواية.', 'سجل النسخ.', 'التحليلات اللغوية.', 'تحليلات النص.'),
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
        list('Open the Import page.', 'Choose the text file.', 'Check the counts shown and confirm; the novel appears in the sidebar.'),
        sub('Import Novel Data File'),
        para('The novel\'s data is imported from a UTF-8 text file with these tags, in this order for each record:'),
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
        list('افتح صفحة الاستيراد.', 'اختر الملف النصي.', 'تحقّق من الأعداد المعروضة وأكّد؛ تظهر الرواية في الشريط الجانبي.'),
        sub('استيراد ملف بيانات الرواية'),
        para('تُستورد بيانات الرواية من ملف نصي بترميز UTF-8 بهذه الوسوم، بهذا الترتيب لكل سجل:'),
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
        para('With a novel open and a model loaded, the ✦ Chat button in the header opens the chat panel beside the page.'),
        sub('Sources'),
        para('Add up to 5 sources to a question, from two tabs: Search (paragraphs found by words) and Chapters.'),
        sub('Actions on Responses'),
        list('Copy: copies the answer.', 'Regenerate: asks for a new answer to the same question.'),
        note('Conversations are saved automatically and can be found again in the chat history.'),
      ],
    },
    ar: {
      title: 'المحادثة',
      blocks: [
        para('عندما تكون رواية مفتوحة ونموذج محمَّل، يفتح زر ✦ المحادثة في الترويسة لوحة المحادثة بجانب الصفحة.'),
        sub('المصادر'),
        para('أضف حتى 5 مصادر إلى السؤال، من تبويبين: البحث (فقرات تجدها بالكلمات) والفصول.'),
        sub('إجراءات على الردود'),
        list('النسخ: ينسخ الرد.', 'إعادة التوليد: يطلب رداً جديداً على السؤال نفسه.'),
        note('تُحفظ المحادثات تلقائياً ويمكن العثور عليها في سجل المحادثات.'),
      ],
    },
  },
];
