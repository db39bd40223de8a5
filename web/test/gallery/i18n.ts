// The client's own dictionaries, shown in English so screenshots read the same on every machine.
import i18next from 'i18next';
import '../../src/i18n';

void i18next.changeLanguage('en');
